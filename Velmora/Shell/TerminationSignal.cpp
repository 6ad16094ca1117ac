/*
 * Routes SIGTERM and SIGINT through a self-pipe. The handler writes one byte, and a socket
 * notifier on the read end emits received in the event loop.
 */
#include "Velmora/Shell/TerminationSignal.hpp"

#include <fcntl.h>
#include <signal.h>
#include <unistd.h>

namespace velmora::app {

namespace {

int signalPipe[2] = {-1, -1};

void onSignal(int) {
    const char byte = 1;
    // The write is non-blocking. If the pipe is full the byte is dropped, but a byte already
    // waiting still wakes the notifier.
    [[maybe_unused]] ssize_t written = ::write(signalPipe[1], &byte, 1);
}

}  // namespace

TerminationSignal::TerminationSignal(QObject* parent) : QObject(parent) {
    // The pipe is created once per process. If pipe2 fails, no handler is installed and both
    // signals keep their default action.
    if (signalPipe[0] < 0 && ::pipe2(signalPipe, O_CLOEXEC | O_NONBLOCK) != 0) {
        return;
    }
    struct sigaction action {};
    action.sa_handler = onSignal;
    sigemptyset(&action.sa_mask);
    // SA_RESTART lets system calls the signal interrupts resume instead of failing with EINTR.
    action.sa_flags = SA_RESTART;
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);

    notifier_ = new QSocketNotifier(signalPipe[0], QSocketNotifier::Read, this);
    connect(notifier_, &QSocketNotifier::activated, this, [this] {
        char buffer[16];
        // Drains every pending byte, so several signals arriving together produce a single
        // received.
        while (::read(signalPipe[0], buffer, sizeof buffer) > 0) {
        }
        emit received();
    });
}

TerminationSignal::~TerminationSignal() {
    // Restores the default action for both signals; the pipe stays open.
    struct sigaction action {};
    action.sa_handler = SIG_DFL;
    sigemptyset(&action.sa_mask);
    ::sigaction(SIGTERM, &action, nullptr);
    ::sigaction(SIGINT, &action, nullptr);
}

}  // namespace velmora::app
