// Serves TLS for test peers that listen plain under Wine (see relayed_listener.h for how they
// ask), since Wine's Schannel cannot be a TLS server. Prints its control port on standard output
// and ends when its standard input does, so it never outlives whoever started it.
#include "tls_relay.h"

#include <QCoreApplication>
#include <QSocketNotifier>

#include <cstdio>
#include <unistd.h>

int main(int argc, char* argv[])
{
    QCoreApplication app(argc, argv);
    TlsRelay relay;
    if (!relay.listen()) {
        std::fprintf(stderr, "korvane-tls-relay: no port to listen on\n");
        return 1;
    }
    std::printf("%u\n", unsigned(relay.port()));
    std::fflush(stdout);
    QSocketNotifier input(STDIN_FILENO, QSocketNotifier::Read);
    QObject::connect(&input, &QSocketNotifier::activated, &app, [&app, &input] {
        char buffer[256];
        if (::read(STDIN_FILENO, buffer, sizeof buffer) <= 0) {
            input.setEnabled(false);
            app.quit();
        }
    });
    return app.exec();
}
