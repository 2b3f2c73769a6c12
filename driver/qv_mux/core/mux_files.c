// SPDX-License-Identifier: GPL-2.0
/* open and mmap of /dev/qv_mux, /dev/fbrefresh and /proc/mux_message. */
#include "mux_core.h"

// Backs the driver's file operations with small handlers that mostly set flags for other code. The
// mmap path is the exception: it checks the still-image area, records its two buffers under the
// compose lock and gives the caller the address to map, after which mux_mmap_done turns the
// mapping result into a return code.
static const char mux_usage[] = "usage : echo e(enable)/d(disable) > /proc/mux_message\n";

void mux_open(struct mux_dev *dev)
{
	mux_dbg(dev, "MUX-DEBUG : [QV_MUX Driver :  OPEN OK]\n");
}

/* Checks a mapping request of len bytes and gives the area's base; the
 * caller maps exactly len bytes, which never exceeds the two buffers. */
int mux_mmap_area(struct mux_dev *dev, unsigned long len, __u32 *phys)
{
	__u32 b = dev->build->still_size;
	struct mux_area area;

	if (dev->soc->pmap_get_info(dev->soc_ctx, "fb_jpeg", &area) || area.size < 2 * b) {
		mux_log(dev, MUX_LOG_ERR,
			"QV_MUX[Err] : still-image area fb_jpeg missing or too small\n");
		return -MUX_ENXIO;
	}
	if (len == 0 || len > 2ul * b) {
		mux_log(dev, MUX_LOG_ERR,
			"QV_MUX[Err] : mmap of %lu bytes refused, the area holds %u\n", len, 2 * b);
		return -MUX_EINVAL;
	}
	dev->os->lock(dev->os_ctx, MUX_LOCK_COMPOSE);
	// Four channels share two buffers: 0 and 2 use the first, 1 and 3 the second.
	dev->jpeg_buf[0] = area.base;
	dev->jpeg_buf[1] = area.base + b;
	dev->jpeg_buf[2] = area.base;
	dev->jpeg_buf[3] = area.base + b;
	// Until this is set, the still-image request clears every record it is given.
	dev->jpeg_buf_set = 1;
	dev->os->unlock(dev->os_ctx, MUX_LOCK_COMPOSE);
	*phys = area.base;
	return 0;
}

int mux_mmap_done(struct mux_dev *dev, int mapped)
{
	if (!mapped) {
		mux_log(dev, MUX_LOG_ERR, "[QV_MUX Driver : remap_pfn_range FAILED]\n");
		return -MUX_EAGAIN;
	}
	mux_dbg(dev, "MUX-DEBUG : [QV_MUX Driver :  MMAP OK]\n");
	return 0;
}

void mux_fbrefresh_open(struct mux_dev *dev)
{
	mux_log(dev, MUX_LOG_INFO, "Open FB-Refresh Function\n");
}

// The data is ignored; reporting the full length keeps the writer from sending a remainder.
long mux_fbrefresh_write(struct mux_dev *dev, unsigned long len)
{
	MUX_SET(dev->fbrefresh_once, 1);
	return (long)len;
}

long mux_fbrefresh_ioctl(struct mux_dev *dev, unsigned int cmd)
{
	if (cmd == IOCTL_SET_FBREFRESH_OFF)
		MUX_SET(dev->fbrefresh_continuous, 0);
	else if (cmd == IOCTL_SET_FBREFRESH_ON)
		MUX_SET(dev->fbrefresh_continuous, 1);
	return 0;
}

long mux_proc_read(struct mux_dev *dev, char *ubuf, unsigned long len, long long *pos)
{
	// The terminating NUL is not part of the text.
	unsigned long total = sizeof(mux_usage) - 1, n;

	// A reader that has had the whole text gets 0 here, which ends its loop.
	if (*pos < 0 || (unsigned long long)*pos >= total)
		return 0;
	n = total - (unsigned long)*pos;
	if (n > len)
		n = len;
	if (dev->os->copy_to_user(dev->os_ctx, ubuf, mux_usage + *pos, n))
		return -MUX_EFAULT;
	*pos += (long long)n;
	return (long)n;
}

long mux_proc_write(struct mux_dev *dev, const char *ubuf, unsigned long len)
{
	char c;

	if (!len || dev->os->copy_from_user(dev->os_ctx, &c, ubuf, 1))
		return -MUX_EFAULT;
	if (c == 'e') {
		MUX_SET(dev->debug_msg, 1);
		mux_log(dev, MUX_LOG_INFO, "MUX : Setting Debug Mode to %s\n", "Enable");
	} else if (c == 'd') {
		MUX_SET(dev->debug_msg, 0);
	} else {
		return -MUX_EFAULT;
	}
	// Only the first byte was read, but echo sends "e" and a newline, so 2 is returned for both.
	return (long)len;
}
