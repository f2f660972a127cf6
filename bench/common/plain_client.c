#include "bench/common/plain_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <string.h>
#include <sys/socket.h>
#include <unistd.h>

int plain_connect(uint16_t port) {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  sa.sin_port = htons(port);
  if (fd < 0) return -1;
  if (connect(fd, (struct sockaddr *)&sa, sizeof sa) != 0) {
    close(fd);
    return -1;
  }
  int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

int plain_send(int fd, const char *text, size_t n) {
  while (n) {
    ssize_t r = send(fd, text, n, MSG_NOSIGNAL);
    if (r <= 0) return -1;
    text += r;
    n -= (size_t)r;
  }
  return 0;
}

/* The most one recv asks for. A loop of such reads is how a plain program takes a large reply,
 * and on loopback the kernel hands the bytes over faster in steps of this size than in larger
 * ones or in one read of everything that remains: of steps from 4 KiB to the whole reply,
 * 16 KiB was the fastest for replies of 16 and 64 MiB on the machine the benchmarks were tuned
 * on (8 KiB and 64 KiB to 1 MiB slower by 10-40%). */
enum { RECV_STEP = 16 * 1024 };

int plain_recv_all(int fd, void *buf, size_t total) {
  char *p = buf;
  size_t got = 0;
  while (got < total) {
    size_t want = total - got;
    if (want > RECV_STEP) want = RECV_STEP;
    ssize_t r = recv(fd, p + got, want, 0);
    if (r <= 0) return -1;
    got += (size_t)r;
  }
  return 0;
}

long plain_query_line(int fd, const char *command, size_t n, char *reply, size_t cap) {
  if (plain_send(fd, command, n)) return -1;
  size_t got = 0;
  while (got < cap) {
    ssize_t r = recv(fd, reply + got, cap - got, 0);
    if (r <= 0) return -1;
    got += (size_t)r;
    if (reply[got - 1] == '\n') return (long)got;
  }
  return -1;
}
