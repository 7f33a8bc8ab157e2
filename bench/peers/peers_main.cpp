// korvane-bench-peers: the capture and storage services for the benchmark, on 127.0.0.1.
// Usage: korvane-bench-peers <name>=<JPEG file>...   Prints one READY line on standard output
// and serves until standard input closes (the benchmark ended or died).
#include "bench_peers.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication application(argc, argv);
    QHash<QString, QString> photos;
    const QStringList arguments = QCoreApplication::arguments().mid(1);
    for (const QString& argument : arguments) {
        const qsizetype equals = argument.indexOf(QLatin1Char('='));
        if (equals <= 0) {
            std::fprintf(stderr, "korvane-bench-peers: expected <name>=<JPEG file>, got %s\n",
                         qPrintable(argument));
            return 2;
        }
        photos.insert(argument.left(equals), argument.mid(equals + 1));
    }

    BenchPeers peers;
    const QString error = peers.start(photos);
    if (!error.isEmpty()) {
        std::fprintf(stderr, "korvane-bench-peers: %s\n", qPrintable(error));
        return 1;
    }

    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &application, [&input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            QCoreApplication::quit();
        }
    });
    std::fprintf(stdout, "%s\n", peers.readyLine().constData());
    std::fflush(stdout);
    return QCoreApplication::exec();
}
