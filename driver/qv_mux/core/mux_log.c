// SPDX-License-Identifier: GPL-2.0
/* Logging through the host and the few memory helpers the core needs. */
#include "mux_core.h"

static void mux_vlog(struct mux_dev *dev, int level, const char *fmt, mux_va_list ap)
{
	dev->os->vlog(dev->os_ctx, level, fmt, ap);
}

void mux_log(struct mux_dev *dev, int level, const char *fmt, ...)
{
	mux_va_list ap;

	__builtin_va_start(ap, fmt);
	mux_vlog(dev, level, fmt, ap);
	__builtin_va_end(ap);
}

/* Lines that appear only while the debug switch is on. */
void mux_dbg(struct mux_dev *dev, const char *fmt, ...)
{
	mux_va_list ap;

	if (!MUX_GET(dev->debug_msg))
		return;
	__builtin_va_start(ap, fmt);
	mux_vlog(dev, MUX_LOG_INFO, fmt, ap);
	__builtin_va_end(ap);
}

void mux_sleep(struct mux_dev *dev, unsigned int ms)
{
	dev->os->msleep(dev->os_ctx, ms);
}

void mux_zero(void *p, unsigned long n)
{
	__builtin_memset(p, 0, n);
}

void mux_copy(void *dst, const void *src, unsigned long n)
{
	__builtin_memcpy(dst, src, n);
}

int mux_round_even(int v)
{
	return v + (v & 1);
}
