// Renders the station's SVG image sources into the PNG files (and icon.ico)
// that the program loads from static/image.
//
//   varnel_render_images <source dir> <output dir>
//
// A source that contains the token {{ink}} is a two-tone icon: it becomes
// <name>.png in the accent colour and <name>_w.png in white (the selected
// navigation button). icon.svg also becomes icon.ico.
#include <QDir>
#include <QFile>
#include <QFileInfo>
#include <QGuiApplication>
#include <QImage>
#include <QPainter>
#include <QSvgRenderer>
#include <cstdio>

namespace {

const QByteArray kInkToken = "{{ink}}";
const QByteArray kAccent = "#1bb8ce";
const QByteArray kWhite = "#ffffff";

bool render(const QByteArray& svg, const QString& target)
{
    QSvgRenderer renderer(svg);
    if (!renderer.isValid()) {
        std::fprintf(stderr, "invalid SVG for %s\n", qPrintable(target));
        return false;
    }
    QImage image(renderer.defaultSize(), QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    {
        QPainter painter(&image);
        painter.setRenderHint(QPainter::Antialiasing);
        renderer.render(&painter);
    }
    if (!image.save(target)) {
        std::fprintf(stderr, "cannot write %s\n", qPrintable(target));
        return false;
    }
    return true;
}

} // namespace

int main(int argc, char** argv)
{
    qputenv("QT_QPA_PLATFORM", "offscreen");
    QGuiApplication app(argc, argv);
    if (argc != 3) {
        std::fprintf(stderr, "usage: %s <source dir> <output dir>\n", argv[0]);
        return 2;
    }
    const QDir source(QString::fromLocal8Bit(argv[1]));
    const QDir output(QString::fromLocal8Bit(argv[2]));
    if (!QDir().mkpath(output.path()))
        return 1;

    bool ok = true;
    for (const QFileInfo& info : source.entryInfoList({QStringLiteral("*.svg")}, QDir::Files, QDir::Name)) {
        QFile file(info.filePath());
        if (!file.open(QIODevice::ReadOnly)) {
            std::fprintf(stderr, "cannot read %s\n", qPrintable(info.filePath()));
            ok = false;
            continue;
        }
        const QByteArray svg = file.readAll();
        const QString stem = output.filePath(info.completeBaseName());
        if (svg.contains(kInkToken)) {
            ok &= render(QByteArray(svg).replace(kInkToken, kAccent), stem + QStringLiteral(".png"));
            ok &= render(QByteArray(svg).replace(kInkToken, kWhite), stem + QStringLiteral("_w.png"));
        } else {
            ok &= render(svg, stem + QStringLiteral(".png"));
            if (info.completeBaseName() == QStringLiteral("icon"))
                ok &= render(svg, stem + QStringLiteral(".ico"));
        }
    }
    return ok ? 0 : 1;
}
