// Test seam: the socket calls of the transport go through these pointers,
// which default to the system's send and recv. Tests replace them to count
// calls or to inject partial sends, EINTR and early ends; the allocation of
// the enciphered copy of a direct chunk, to make it fail.
#ifndef ZQC_TRANSPORT_SEAM_H
#define ZQC_TRANSPORT_SEAM_H

#include <sys/types.h>

#include <stddef.h>

typedef ssize_t (*zq_send_fn)(int fd, const void* bytes, size_t count, int flags);
typedef ssize_t (*zq_recv_fn)(int fd, void* buffer, size_t count, int flags);

extern zq_send_fn zq_sys_send;
extern zq_recv_fn zq_sys_recv;

typedef void* (*zq_alloc_fn)(size_t count);
extern zq_alloc_fn zq_sys_alloc;

#endif
