// varnel-cloud-server: a stand-in for the cloud on this host, for tests and
// the demo. See README.md for the command line.
#include <QCommandLineParser>
#include <QCoreApplication>
#include <QFile>
#include <QHostAddress>
#include <QSaveFile>
#include <cstdio>

#include "CertMaker.h"
#include "CoapResponder.h"
#include "JsonService.h"
#include "ScriptSource.h"

int main(int argc, char** argv)
{
    QCoreApplication app(argc, argv);
    QCoreApplication::setApplicationName(QStringLiteral("varnel-cloud-server"));

    QCommandLineParser cli;
    cli.setApplicationDescription(QStringLiteral("Test cloud: CoAP over UDP and the HTTPS JSON service."));
    cli.addHelpOption();
    const QCommandLineOption bind({QStringLiteral("bind")},
                                  QStringLiteral("Address to listen on (loopback by default)."),
                                  QStringLiteral("address"), QStringLiteral("127.0.0.1"));
    const QCommandLineOption coapPort({QStringLiteral("coap-port")}, QStringLiteral("UDP port, 0 for any free one."),
                                      QStringLiteral("port"), QStringLiteral("5683"));
    const QCommandLineOption httpsPort({QStringLiteral("https-port")}, QStringLiteral("TCP port, 0 for any free one."),
                                       QStringLiteral("port"), QStringLiteral("8443"));
    const QCommandLineOption cert({QStringLiteral("cert")},
                                  QStringLiteral("Server certificate (PEM); with --key enables HTTPS."),
                                  QStringLiteral("file"));
    const QCommandLineOption key({QStringLiteral("key")}, QStringLiteral("Server private key (PEM)."),
                                 QStringLiteral("file"));
    const QCommandLineOption instruments({QStringLiteral("instruments")},
                                         QStringLiteral("JSON object product_id -> base-data body."),
                                         QStringLiteral("file"));
    const QCommandLineOption upfileUrl({QStringLiteral("upfile-url")},
                                       QStringLiteral("Package address offered; {version} is replaced."),
                                       QStringLiteral("url"));
    const QCommandLineOption script({QStringLiteral("script")},
                                    QStringLiteral("Reply script file, read before every request."),
                                    QStringLiteral("file"));
    const QCommandLineOption replyRule({QStringLiteral("reply")},
                                       QStringLiteral("One reply rule, e.g. 05=changed (repeatable)."),
                                       QStringLiteral("rule"));
    const QCommandLineOption record({QStringLiteral("record")},
                                    QStringLiteral("Append every datagram received, as hex."), QStringLiteral("file"));
    const QCommandLineOption httpRecord({QStringLiteral("http-record")}, QStringLiteral("Append every HTTPS request."),
                                        QStringLiteral("file"));
    const QCommandLineOption portFile({QStringLiteral("port-file")},
                                      QStringLiteral("Write \"coap=N\" and \"https=N\" once listening."),
                                      QStringLiteral("file"));
    const QCommandLineOption makeCerts(
        {QStringLiteral("make-certs")},
        QStringLiteral("Make a test CA and a server certificate for 127.0.0.1 in the directory, then exit."),
        QStringLiteral("dir"));
    cli.addOptions({bind, coapPort, httpsPort, cert, key, instruments, upfileUrl, script, replyRule, record, httpRecord,
                    portFile, makeCerts});
    cli.process(app);

    QString error;
    if (cli.isSet(makeCerts)) {
        if (!cloudsim::makeCertificates(cli.value(makeCerts), &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
        std::printf("certificates in %s: ca.pem server.pem server.key\n", qPrintable(cli.value(makeCerts)));
        return 0;
    }

    const QHostAddress address(cli.value(bind));
    if (address.isNull()) {
        std::fprintf(stderr, "bad --bind address\n");
        return 2;
    }
    bool ok = false;
    const uint udp = cli.value(coapPort).toUInt(&ok);
    if (!ok || udp > 65535) {
        std::fprintf(stderr, "bad --coap-port\n");
        return 2;
    }
    const uint tcp = cli.value(httpsPort).toUInt(&ok);
    if (!ok || tcp > 65535) {
        std::fprintf(stderr, "bad --https-port\n");
        return 2;
    }

    cloudsim::ScriptSource source(cli.values(replyRule), cli.value(script));
    if (!source.validate(&error)) {
        std::fprintf(stderr, "reply script: %s\n", qPrintable(error));
        return 2;
    }

    cloudsim::CoapResponder coap(&source, cli.value(record));
    if (!coap.listen(address, quint16(udp), &error)) {
        std::fprintf(stderr, "%s\n", qPrintable(error));
        return 1;
    }
    std::unique_ptr<cloudsim::JsonService> https;
    if (cli.isSet(cert) || cli.isSet(key)) {
        cloudsim::JsonService::Config config;
        config.certFile = cli.value(cert);
        config.keyFile = cli.value(key);
        config.instrumentsFile = cli.value(instruments);
        config.upfileUrl = cli.value(upfileUrl);
        config.recordPath = cli.value(httpRecord);
        https = std::make_unique<cloudsim::JsonService>(&source, config);
        if (!https->start(address, quint16(tcp), &error)) {
            std::fprintf(stderr, "%s\n", qPrintable(error));
            return 1;
        }
    }

    const QByteArray ports = "coap=" + QByteArray::number(coap.port()) +
                             "\nhttps=" + QByteArray::number(https ? https->serverPort() : 0) + "\n";
    if (cli.isSet(portFile)) {
        // Written whole (temporary file renamed over), so a reader never sees half of it.
        QSaveFile f(cli.value(portFile));
        if (!f.open(QIODevice::WriteOnly) || f.write(ports) != ports.size() || !f.commit()) {
            std::fprintf(stderr, "cannot write port file\n");
            return 1;
        }
    }
    std::printf("%s", ports.constData());
    std::fflush(stdout);
    return app.exec();
}
