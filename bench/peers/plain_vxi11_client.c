/* A plain VXI-11 client, written as a small C program would be: the calls rpcgen generated from
 * vxi11.x, over libtirpc, straight to the core channel's port (no portmapper).
 *
 * usage: plain_vxi11_client PORT BUFFER_BYTES REPLY_BYTES
 * Opens a link to "inst0" with the RPC client's buffers sized for read replies of REPLY_BYTES
 * (the most data one device_read answers with; libtirpc takes at most 256 KiB), keeps one buffer
 * of BUFFER_BYTES (written once, before anything is timed), prints "ready" and then reads
 * commands from its standard input, one per line:
 *   write TEXT   device_write of TEXT with END; prints "ok";
 *   read TEXT    device_write of TEXT, then device_read into the buffer until the reply's END;
 *                prints the seconds from the write to the END and the bytes received.
 * Prints "error ..." when a call fails. */
#include "vxi11.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <rpc/rpc.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <time.h>

enum { END_FLAG = 8, REASON_END = 4 };
/* Record mark, RPC reply header and Device_ReadResp's error, reason and length. */
enum { REPLY_HEADER_BYTES = 64 };

static CLIENT *client;
static Device_Link link_id;

static int write_text(const char *text) {
  Device_WriteParms p;
  Device_WriteResp r;
  memset(&p, 0, sizeof p);
  memset(&r, 0, sizeof r);
  p.lid = link_id;
  p.io_timeout = 20000;
  p.flags = END_FLAG;
  p.data.data_len = (u_int)strlen(text);
  p.data.data_val = (char *)text;
  return device_write_1(&p, &r, client) == RPC_SUCCESS && r.error == 0 ? 0 : -1;
}

/* Reads one reply into buf; the bytes received, or -1. Each reply's data is decoded straight
 * into the buffer at its place. */
static long read_reply(char *buf, size_t cap) {
  size_t got = 0;
  for (;;) {
    Device_ReadParms p;
    Device_ReadResp r;
    memset(&p, 0, sizeof p);
    memset(&r, 0, sizeof r);
    if (got == cap) return -1;
    p.lid = link_id;
    p.requestSize = (u_long)(cap - got);
    p.io_timeout = 20000;
    r.data.data_val = buf + got;
    if (device_read_1(&p, &r, client) != RPC_SUCCESS || r.error != 0) return -1;
    got += r.data.data_len;
    if (r.reason & REASON_END) return (long)got;
  }
}

static double now(void) {
  struct timespec t;
  clock_gettime(CLOCK_MONOTONIC, &t);
  return (double)t.tv_sec + (double)t.tv_nsec * 1e-9;
}

int main(int argc, char **argv) {
  if (argc != 4) {
    fprintf(stderr, "usage: plain_vxi11_client PORT BUFFER_BYTES REPLY_BYTES\n");
    return 2;
  }
  struct sockaddr_in sa;
  memset(&sa, 0, sizeof sa);
  sa.sin_family = AF_INET;
  sa.sin_port = htons((unsigned short)atoi(argv[1]));
  sa.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  /* The receive buffer holds a whole read reply with its RPC and Device_ReadResp headers, so
   * that each reply comes in as few reads of the socket as the library allows; requests are
   * small, the send buffer stays at the library's default. */
  unsigned long reply = strtoul(argv[3], NULL, 10);
  u_int recvsz = reply > (1ul << 30) ? (1u << 30) : (u_int)reply + REPLY_HEADER_BYTES;
  int sock = RPC_ANYSOCK;
  client = clnttcp_create(&sa, DEVICE_CORE, DEVICE_CORE_VERSION, &sock, 0, recvsz);
  if (!client) {
    printf("error clnttcp_create\n");
    return 1;
  }
  Create_LinkParms lp;
  Create_LinkResp lr;
  memset(&lp, 0, sizeof lp);
  memset(&lr, 0, sizeof lr);
  lp.device = "inst0";
  if (create_link_1(&lp, &lr, client) != RPC_SUCCESS || lr.error != 0) {
    printf("error create_link\n");
    return 1;
  }
  link_id = lr.lid;
  size_t cap = strtoull(argv[2], NULL, 10);
  char *buf = malloc(cap);
  if (!buf) {
    printf("error malloc\n");
    return 1;
  }
  memset(buf, 1, cap);
  printf("ready\n");
  fflush(stdout);
  char line[1024];
  while (fgets(line, sizeof line, stdin)) {
    line[strcspn(line, "\n")] = '\0';
    if (strncmp(line, "write ", 6) == 0) {
      printf(write_text(line + 6) == 0 ? "ok\n" : "error device_write\n");
    } else if (strncmp(line, "read ", 5) == 0) {
      double start = now();
      long n = write_text(line + 5) == 0 ? read_reply(buf, cap) : -1;
      double seconds = now() - start;
      if (n < 0)
        printf("error device_read\n");
      else
        printf("%.9f %ld\n", seconds, n);
    } else {
      printf("error unknown command\n");
    }
    fflush(stdout);
  }
  Device_Error de;
  memset(&de, 0, sizeof de);
  destroy_link_1(&link_id, &de, client);
  clnt_destroy(client);
  free(buf);
  return 0;
}
