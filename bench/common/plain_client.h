/* A plain C client of a TCP instrument: the other side of the block and round-trip ratios. */
#pragma once
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* A connection to 127.0.0.1:port with Nagle's delay off; -1 on failure. */
int plain_connect(uint16_t port);
/* Sends the text; 0 or -1. */
int plain_send(int fd, const char *text, size_t n);
/* Receives exactly `total` bytes into `buf` by a loop of recv calls of at most 16 KiB each (the
 * step that served large replies fastest); 0 or -1. */
int plain_recv_all(int fd, void *buf, size_t total);
/* Sends `command` and receives its reply line (up to its line feed) into `reply`; the line's
 * length or -1. */
long plain_query_line(int fd, const char *command, size_t n, char *reply, size_t cap);

#ifdef __cplusplus
}
#endif
