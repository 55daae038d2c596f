/*
 * Finds loopback ports for tests: binding to port 0 lets the kernel choose a free one, which
 * getsockname then reads back.
 */
#include "tests/support/net.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

int bind_to_free_loopback_port(int fd) {
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  // sin_port is still 0 from the zeroing, so the kernel picks the port.
  bind(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
  socklen_t len = sizeof addr;
  getsockname(fd, reinterpret_cast<sockaddr*>(&addr), &len);
  return ntohs(addr.sin_port);
}

int closed_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  int port = bind_to_free_loopback_port(fd);
  close(fd);
  return port;
}
