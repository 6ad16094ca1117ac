// A minimal helper client for the attack tests: small, so a helper hashes it quickly wherever a test
// places it. Usage: velmora-peer-probe SOCKET [--load SHARED_OBJECT]
// Asks the protocol version once. Exit 0: answered; 1: closed without an answer; 2: could not ask.
#include <dlfcn.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <string_view>

int main(int argc, char* argv[]) {
    if (argc != 2 && !(argc == 4 && std::string_view(argv[2]) == "--load")) {
        return 2;
    }
    // Code brought in after start, without any loader variable.
    if (argc == 4 && ::dlopen(argv[3], RTLD_NOW) == nullptr) {
        return 2;
    }
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    if (std::strlen(argv[1]) >= sizeof address.sun_path) {
        return 2;
    }
    std::strcpy(address.sun_path, argv[1]);
    const int fd = ::socket(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0 || ::connect(fd, reinterpret_cast<const sockaddr*>(&address), sizeof address) != 0) {
        return 2;
    }
    const std::string body = R"({"id":1,"sel":"protocolVersionWithReply:","args":[]})";
    std::string frame(4, '\0');
    for (int i = 0; i < 4; ++i) {
        frame[static_cast<std::size_t>(i)] = static_cast<char>((body.size() >> (24 - 8 * i)) & 0xff);
    }
    frame += body;
    if (::send(fd, frame.data(), frame.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(frame.size())) {
        return 1;
    }
    pollfd entry{fd, POLLIN, 0};
    if (::poll(&entry, 1, 30000) != 1) {
        return 2;
    }
    char byte = 0;
    return ::read(fd, &byte, 1) == 1 ? 0 : 1;
}
