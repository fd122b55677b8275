#include "gui/SysSwitchCheckbox.h"

#include <QCheckBox>
#include <QGridLayout>

#include "literal/LiteralParser.h"
#include "common/VarnelError.h"
#include "log/ErrorLog.h"

namespace varnel {

namespace {

const char* kBit = "bit";

// A group that only shows a value keeps its boxes disabled, drawn in the
// normal colours so the value reads as clearly as the editor's.
void readableWhenDisabled(QWidget* box)
{
    QPalette palette = box->palette();
    for (const QPalette::ColorRole role : {QPalette::WindowText, QPalette::Text, QPalette::ButtonText, QPalette::Base,
                                           QPalette::Button, QPalette::Window})
        palette.setBrush(QPalette::Disabled, role, palette.brush(QPalette::Active, role));
    box->setPalette(palette);
}

} // namespace

sysSwitchCheckbox::sysSwitchCheckbox(const QString& record, qint64 value, bool change, ErrorLog* errlog,
                                     QWidget* parent)
    : QWidget(parent)
{
    auto* grid = new QGridLayout(this);
    grid->setVerticalSpacing(0);
    try {
        // Read as data, never run.
        const LiteralResult parsed = LiteralParser::parse(record, LiteralParser::DictForm::Ordered);
        if (!parsed)
            throw VarnelError(
                QStringLiteral("bit switches '%1': %2 at %3").arg(record, parsed.error).arg(parsed.offset));
        if (parsed.value.userType() != qMetaTypeId<LiteralDict>())
            throw VarnelError(QStringLiteral("bit switches '%1' are not a record").arg(record));
        const LiteralDict dict = parsed.value.value<LiteralDict>();
        for (const auto& item : dict.items) {
            if (item.second.userType() != QMetaType::LongLong)
                throw VarnelError(QStringLiteral("bit switch '%1' has no whole-number bit").arg(item.first));
            const qint64 bit = item.second.toLongLong();
            auto* box = new QCheckBox(item.first, this);
            box->setProperty(kBit, bit);
            box->setChecked((bit & value) != 0);
            box->setEnabled(change);
            if (!change)
                readableWhenDisabled(box);
            grid->addWidget(box, m_boxes.size(), 0);
            m_boxes.append(box);
        }
    } catch (const std::exception& e) {
        VARNEL_ERRLOG(errlog ? errlog : ErrorLog::instance(), QString::fromUtf8(e.what()));
    }
}

qint64 sysSwitchCheckbox::getTotalVal() const
{
    qint64 total = 0;
    for (const QCheckBox* box : m_boxes)
        if (box->isChecked())
            total += box->property(kBit).toLongLong();
    return total;
}

} // namespace varnel
