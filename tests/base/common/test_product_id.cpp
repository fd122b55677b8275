// The product id form shared by the link, the processing thread and the
// configuration queue: "20" and the decimal instrument number.
#include <gtest/gtest.h>

#include "common/ProductId.h"
#include "common/VarnelError.h"

using namespace varnel;

TEST(ProductId, ReadsTheNumberOfEveryIdTheLinkMakes)
{
    for (quint32 n : {0u, 7u, 1001u, 1234567u, 4294967295u}) {
        EXPECT_EQ(instrumentNumber(productIdOf(n)), n) << n;
    }
    EXPECT_EQ(productIdOf(1001), QStringLiteral("201001"));
    // Ids typed or sent by the cloud may carry blanks around them.
    EXPECT_EQ(instrumentNumber(QStringLiteral(" 201001\t")), 1001u);
}

TEST(ProductId, RefusesAnythingElse)
{
    for (const char* text : {"", "20", "2", "301001", "20-1", "20 1001", "20abc", "204294967296", "2099999999999"}) {
        EXPECT_THROW(instrumentNumber(QString::fromLatin1(text)), VarnelError) << text;
    }
}
