// One zero byte to the SSDP group at start-up, which gets the network's
// multicast path going before the first discovery.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include "velantrix_tavori_lib/lib.hpp"

namespace velantrix_tavori_lib {

void multicast_nudge(Endpoint target) {
    const int fd = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (fd < 0) return;
    sockaddr_in any{};
    any.sin_family = AF_INET;
    any.sin_addr.s_addr = htonl(INADDR_ANY);
    any.sin_port = 0;
    if (bind(fd, reinterpret_cast<const sockaddr*>(&any), sizeof any) == 0) {
        sockaddr_in to{};
        to.sin_family = AF_INET;
        to.sin_addr.s_addr = htonl(target.address);
        to.sin_port = htons(target.port);
        const unsigned char zero = 0;
        (void)sendto(fd, &zero, 1, 0, reinterpret_cast<const sockaddr*>(&to), sizeof to);
    }
    close(fd);
}

}  // namespace velantrix_tavori_lib
