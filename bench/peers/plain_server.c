/* A plain instrument stand-in for the block and round-trip benchmarks: a TCP server on
 * 127.0.0.1 that answers fixed bytes, written as a small C program would be.
 *
 * It prints the port it listens on as its first line, then serves every connection in a child
 * process of its own until the connection closes. Commands end with a line feed:
 *   *IDN?        answers one identification line;
 *   DATA? N      answers a definite-length block of N bytes ("#", digit count, N, the bytes,
 *                a line feed), made once per size and sent by one send loop;
 * anything else is ignored. It ends on SIGTERM or when its standard input closes. */
#define _GNU_SOURCE
#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/prctl.h>
#include <sys/socket.h>
#include <unistd.h>

static const char idn[] = "Fendral Instruments,FX-2040,FX000417,2.31\n";

static int send_all(int fd, const char *p, size_t n) {
  while (n) {
    ssize_t r = send(fd, p, n, MSG_NOSIGNAL);
    if (r <= 0) return -1;
    p += r;
    n -= (size_t)r;
  }
  return 0;
}

/* The whole reply for a block of n bytes: header, data, line feed. */
static char *make_block(size_t n, size_t *total) {
  char digits[32];
  int d = snprintf(digits, sizeof digits, "%zu", n);
  size_t head = 2 + (size_t)d;
  char *reply = malloc(head + n + 1);
  if (!reply) return NULL;
  reply[0] = '#';
  reply[1] = (char)('0' + d);
  memcpy(reply + 2, digits, (size_t)d);
  for (size_t i = 0; i < n; ++i) reply[head + i] = (char)(i * 7 + (i >> 9));
  reply[head + n] = '\n';
  *total = head + n + 1;
  return reply;
}

static void serve(int fd) {
  char line[256];
  size_t used = 0;
  char *block = NULL;
  size_t block_n = 0, block_total = 0;
  for (;;) {
    ssize_t r = recv(fd, line + used, sizeof line - used, 0);
    if (r <= 0) break;
    used += (size_t)r;
    char *start = line, *nl;
    while ((nl = memchr(start, '\n', used - (size_t)(start - line)))) {
      *nl = '\0';
      if (strncmp(start, "*IDN?", 5) == 0) {
        if (send_all(fd, idn, sizeof idn - 1)) return;
      } else if (strncmp(start, "DATA? ", 6) == 0) {
        size_t n = strtoull(start + 6, NULL, 10);
        if (!block || n != block_n) {
          free(block);
          block = make_block(n, &block_total);
          block_n = n;
          if (!block) return;
        }
        if (send_all(fd, block, block_total)) return;
      }
      start = nl + 1;
    }
    used -= (size_t)(start - line);
    memmove(line, start, used);
    if (used == sizeof line) used = 0; /* an overlong line is dropped */
  }
  free(block);
}

int main(void) {
  int lfd = socket(AF_INET, SOCK_STREAM, 0);
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t len = sizeof sa;
  if (lfd < 0 || bind(lfd, (struct sockaddr *)&sa, sizeof sa) || listen(lfd, 16) ||
      getsockname(lfd, (struct sockaddr *)&sa, &len)) {
    perror("plain_server");
    return 1;
  }
  signal(SIGCHLD, SIG_IGN); /* children are reaped by the system */
  printf("%u\n", ntohs(sa.sin_port));
  fflush(stdout);
  pid_t parent = getpid();
  for (;;) {
    struct pollfd p[2] = {{lfd, POLLIN, 0}, {0, POLLIN, 0}};
    if (poll(p, 2, -1) < 0) continue;
    if (p[1].revents) {
      char c;
      if (read(0, &c, 1) <= 0) break; /* the benchmark went away */
    }
    if (!(p[0].revents & POLLIN)) continue;
    int fd = accept(lfd, NULL, NULL);
    if (fd < 0) continue;
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    pid_t child = fork();
    if (child == 0) {
      prctl(PR_SET_PDEATHSIG, SIGTERM);
      if (getppid() != parent) _exit(0);
      close(lfd);
      serve(fd);
      _exit(0);
    }
    close(fd);
  }
  return 0;
}
