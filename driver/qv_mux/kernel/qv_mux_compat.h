/* SPDX-License-Identifier: GPL-2.0 */
/*
 * Every kernel interface the module uses that changed between the board's
 * 3.0 kernel and current kernels, as one small helper each.
 */
#ifndef QV_MUX_COMPAT_H
#define QV_MUX_COMPAT_H

#include <linux/version.h>
#include <linux/compiler.h>
#include <linux/device.h>
#include <linux/fs.h>
#include <linux/io.h>
#include <linux/mm.h>
#include <linux/proc_fs.h>
#include <linux/rcupdate.h>
#include <linux/timer.h>

/* Single loads and stores of shared words: ACCESS_ONCE() before 3.19. */
#ifndef WRITE_ONCE
#define READ_ONCE(x) ACCESS_ONCE(x)
#define WRITE_ONCE(x, v) (ACCESS_ONCE(x) = (v))
#endif

/* /proc entry operations: file_operations until 5.6, proc_ops since. */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 6, 0)
#define QV_PROC_OPS(name, rd, wr) \
	static const struct proc_ops name = {.proc_read = rd, .proc_write = wr}
#else
#define QV_PROC_OPS(name, rd, wr) \
	static const struct file_operations name = {.owner = THIS_MODULE, .read = rd, .write = wr}
#endif

/* The data a /proc entry was made with: PDE() before 3.10, pde_data()
 * since 5.17. */
static inline void *qv_proc_data(struct file *filp)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 17, 0)
	return pde_data(file_inode(filp));
#elif LINUX_VERSION_CODE >= KERNEL_VERSION(3, 10, 0)
	return PDE_DATA(file_inode(filp));
#else
	return PDE(filp->f_path.dentry->d_inode)->data;
#endif
}

/* class_create() lost its owner argument in 6.4. */
static inline struct class *qv_class_create(const char *name)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 4, 0)
	return class_create(name);
#else
	return class_create(THIS_MODULE, name);
#endif
}

/* Timer callbacks take the timer since 4.15, an unsigned long before: the
 * callback finds the struct that embeds its timer either way. */
#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 15, 0)
#define QV_TIMER_FN(fn) static void fn(struct timer_list *qv_timer)
#define qv_timer_owner(type, member) container_of(qv_timer, type, member)
static inline void qv_timer_setup(struct timer_list *t, void (*fn)(struct timer_list *),
				  void *owner)
{
	(void)owner;
	timer_setup(t, fn, 0);
}
#else
#define QV_TIMER_FN(fn) static void fn(unsigned long qv_timer_data)
#define qv_timer_owner(type, member) ((type *)qv_timer_data)
static inline void qv_timer_setup(struct timer_list *t, void (*fn)(unsigned long), void *owner)
{
	setup_timer(t, fn, (unsigned long)owner);
}
#endif

static inline void qv_timer_stop(struct timer_list *t)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 15, 0)
	timer_delete_sync(t);
#else
	del_timer_sync(t);
#endif
}

/* An uncached I/O mapping: ioremap_nocache() went away in 5.6. */
static inline void __iomem *qv_ioremap(phys_addr_t phys, size_t len)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(5, 6, 0)
	return ioremap(phys, len);
#else
	return ioremap_nocache(phys, len);
#endif
}

/* I/O memory mapped to user space: never swapped, never grown, not
 * dumped, never executable. */
static inline void qv_vma_set_io(struct vm_area_struct *vma)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(6, 3, 0)
	vm_flags_mod(vma, VM_IO | VM_DONTEXPAND | VM_DONTDUMP, VM_MAYEXEC);
#elif LINUX_VERSION_CODE >= KERNEL_VERSION(3, 7, 0)
	vma->vm_flags |= VM_IO | VM_DONTEXPAND | VM_DONTDUMP;
	vma->vm_flags &= ~VM_MAYEXEC;
#else
	vma->vm_flags |= VM_IO | VM_RESERVED;
	vma->vm_flags &= ~VM_MAYEXEC;
#endif
}

/* Waits until every frame-hook call that started before it (from interrupt
 * or preempt-disabled context) has returned. */
static inline void qv_sync_hook_callers(void)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(4, 20, 0)
	synchronize_rcu();
#else
	synchronize_sched();
#endif
}

static inline void qv_proc_remove(struct proc_dir_entry *entry, const char *name)
{
#if LINUX_VERSION_CODE >= KERNEL_VERSION(3, 10, 0)
	(void)name;
	proc_remove(entry);
#else
	(void)entry;
	remove_proc_entry(name, NULL);
#endif
}

#endif /* QV_MUX_COMPAT_H */
