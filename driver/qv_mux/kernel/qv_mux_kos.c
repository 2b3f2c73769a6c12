// SPDX-License-Identifier: GPL-2.0
/* Kernel services behind the core's OS table. */
#include <linux/delay.h>
#include <linux/io.h>
#include <linux/kernel.h>
#include <linux/mutex.h>
#include <linux/printk.h>
#include <linux/spinlock.h>
#include <linux/uaccess.h>

#include "qv_mux_compat.h"
#include "qv_mux_kernel.h"

// Implements the core's OS table with kernel primitives. The lock functions take the context
// pointer as a struct qv_kos, which qv_kos_init() must have prepared. The queue lock is a spinlock
// with interrupts off, so nothing may sleep under it, while the indexed locks are mutexes for
// process context.
static void qv_vlog(void *os, int level, const char *fmt, mux_va_list ap)
{
	struct va_format vaf;
	mux_va_list args;

	/* A va_list parameter may have decayed to a pointer; %pV wants the list. */
	__builtin_va_copy(args, ap);
	// %pV expands the nested format, so level and message go out in a single printk() call.
	vaf.fmt = fmt;
	vaf.va = &args;
	if (level == MUX_LOG_ERR)
		printk(KERN_ERR "%pV", &vaf);
	else
		printk(KERN_INFO "%pV", &vaf);
	__builtin_va_end(args);
}

static void qv_msleep(void *os, unsigned int ms)
{
	msleep(ms);
}

// Returns the number of bytes left uncopied, so 0 is success; qv_to_user() does the same.
static unsigned long qv_from_user(void *os, void *dst, const void *usrc, unsigned long n)
{
	return copy_from_user(dst, (const void __user *)usrc, n);
}

static unsigned long qv_to_user(void *os, void *udst, const void *src, unsigned long n)
{
	return copy_to_user((void __user *)udst, src, n);
}

// The caller must hand the returned interrupt state back to qv_queue_unlock() unchanged.
static unsigned long qv_queue_lock(void *os)
{
	struct qv_kos *k = os;
	unsigned long flags;

	spin_lock_irqsave(&k->queue_lock, flags);
	return flags;
}

static void qv_queue_unlock(void *os, unsigned long flags)
{
	struct qv_kos *k = os;

	spin_unlock_irqrestore(&k->queue_lock, flags);
}

static void qv_lock(void *os, int which)
{
	struct qv_kos *k = os;

	mutex_lock(&k->locks[which]);
}

// Returns 1 when the lock was taken and 0 when it is busy, unlike calls where 0 means success.
static int qv_trylock(void *os, int which)
{
	struct qv_kos *k = os;

	return mutex_trylock(&k->locks[which]);
}

static void qv_unlock(void *os, int which)
{
	struct qv_kos *k = os;

	mutex_unlock(&k->locks[which]);
}

// The result loses its __iomem mark; the core must go through qv_io_fill() and not write to it
// directly.
static void *qv_io_map(void *os, __u32 phys, __u32 len)
{
	return (void __force *)qv_ioremap(phys, len);
}

static void qv_io_unmap(void *os, void *virt)
{
	iounmap((void __iomem __force *)virt);
}

static void qv_io_fill(void *os, void *virt, int byte, __u32 len)
{
	memset_io((void __iomem __force *)virt, byte, len);
}

const struct mux_os_ops qv_kos_ops = {
    .vlog = qv_vlog,
    .msleep = qv_msleep,
    .copy_from_user = qv_from_user,
    .copy_to_user = qv_to_user,
    .queue_lock = qv_queue_lock,
    .queue_unlock = qv_queue_unlock,
    .lock = qv_lock,
    .trylock = qv_trylock,
    .unlock = qv_unlock,
    .io_map = qv_io_map,
    .io_unmap = qv_io_unmap,
    .io_fill = qv_io_fill,
};

/* One mutex_init() per lock, so lock checking sees three lock classes. */
void qv_kos_init(struct qv_kos *kos)
{
	spin_lock_init(&kos->queue_lock);
	mutex_init(&kos->locks[MUX_LOCK_DISPLAY]);
	mutex_init(&kos->locks[MUX_LOCK_COMPOSE]);
	mutex_init(&kos->locks[MUX_LOCK_CMD]);
}
