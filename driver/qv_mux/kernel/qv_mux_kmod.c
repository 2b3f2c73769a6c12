// SPDX-License-Identifier: GPL-2.0
/*
 * Kernel shell of the display mux: module parameters, /dev/qv_mux,
 * /dev/fbrefresh, /proc/mux_message, the two kernel threads and the
 * timer, all driving the portable core.
 */
#include <linux/cdev.h>
#include <linux/delay.h>
#include <linux/err.h>
#include <linux/fs.h>
#include <linux/kthread.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/mm.h>
#include <linux/sched.h>
#include <linux/slab.h>
#include <linux/uaccess.h>

#include "qv_mux_compat.h"
#include "qv_mux_kernel.h"

#ifndef QV_MUX_BUILD
// Brings one mux instance up at module load and takes it down at unload; in between it mostly
// translates. File operations, threads and the timer recover the instance from the handle they
// were given and call into the core, which does the work. Load goes device nodes, core, misc
// device, threads, frame hooks, timer, so frames start to arrive only when both threads exist to
// handle them. Unload begins with the hooks and the timer, then the threads, and frees the
// instance last.
#define QV_MUX_BUILD 1080
#endif

// Real time depends on the kernel's HZ: 100 jiffies last one second at HZ=100 but 100 ms at
// HZ=1000.
#define QV_TIMER_PERIOD 100 /* jiffies */

static int lcd_width = 800;
static int lcd_height = 480;
static int cvbs_gui;
// Mode 0444 makes the parameters readable in sysfs but fixed after load; qv_setup_core() reads
// them once.
module_param(lcd_width, int, 0444);
MODULE_PARM_DESC(lcd_width, "LCD width in pixels");
module_param(lcd_height, int, 0444);
MODULE_PARM_DESC(lcd_height, "LCD height in pixels");
module_param(cvbs_gui, int, 0444);
MODULE_PARM_DESC(cvbs_gui, "nonzero: GUI on the composite output, LCD off");

// The cdev, misc device and timer are embedded, not pointed to, so their addresses lead back to
// the instance. It must therefore outlive all their registrations.
struct qv_mux {
	struct mux_dev mux;
	struct qv_kos kos;
	struct cdev cdev;
	struct class *class;
	struct device *device;
	struct proc_dir_entry *proc;
	struct miscdevice fbrefresh;
	struct task_struct *display_thread;
	struct task_struct *queueing_thread;
	struct timer_list mux_kernel_timer;
};

/* Only module init and exit reach the instance through this; every file
 * operation, thread and the timer find it from the handle they are given. */
static struct qv_mux *qv_instance;

// Leaves the instance in private_data, where mmap and ioctl pick it up.
static int qv_mux_open(struct inode *inode, struct file *filp)
{
	struct qv_mux *qv = container_of(inode->i_cdev, struct qv_mux, cdev);

	filp->private_data = qv;
	mux_open(&qv->mux);
	return 0;
}

static int qv_mux_release(struct inode *inode, struct file *filp)
{
	return 0;
}

/* Maps the caller's whole range, which the core has checked against the
 * two still-image buffers. */
static int qv_mux_mmap(struct file *filp, struct vm_area_struct *vma)
{
	struct qv_mux *qv = filp->private_data;
	unsigned long len = vma->vm_end - vma->vm_start;
	__u32 phys;
	int ret;

	// The core chooses the physical address from the length alone. The caller's mmap offset is not
	// looked at.
	ret = mux_mmap_area(&qv->mux, len, &phys);
	if (ret)
		return ret;
	vma->vm_page_prot = pgprot_noncached(vma->vm_page_prot);
	qv_vma_set_io(vma);
	// Takes a page frame number, not an address: with 4 KiB pages, phys 0x80001000 becomes
	// 0x80001.
	ret = remap_pfn_range(vma, vma->vm_start, phys >> PAGE_SHIFT, len, vma->vm_page_prot);
	// The core is told whether the mapping worked, and its answer is what mmap() returns.
	return mux_mmap_done(&qv->mux, ret == 0);
}

static long qv_mux_ioctl(struct file *filp, unsigned int cmd, unsigned long arg)
{
	struct qv_mux *qv = filp->private_data;

	return mux_ioctl(&qv->mux, cmd, (void *)arg);
}

static const struct file_operations qv_mux_fops = {
    .owner = THIS_MODULE,
    .open = qv_mux_open,
    .release = qv_mux_release,
    .mmap = qv_mux_mmap,
    .unlocked_ioctl = qv_mux_ioctl,
};

/* The misc core hands each open the misc device it found. */
static struct qv_mux *qv_of_fbrefresh(struct file *filp)
{
	return container_of(filp->private_data, struct qv_mux, fbrefresh);
}

static int qv_fbrefresh_open(struct inode *inode, struct file *filp)
{
	mux_fbrefresh_open(&qv_of_fbrefresh(filp)->mux);
	return 0;
}

static int qv_fbrefresh_release(struct inode *inode, struct file *filp)
{
	return 0;
}

// Only the length reaches the core; buf is not read and pos does not move.
static ssize_t qv_fbrefresh_write(struct file *filp, const char __user *buf, size_t len,
				  loff_t *pos)
{
	return mux_fbrefresh_write(&qv_of_fbrefresh(filp)->mux, len);
}

static long qv_fbrefresh_ioctl(struct file *filp, unsigned int cmd, unsigned long arg)
{
	return mux_fbrefresh_ioctl(&qv_of_fbrefresh(filp)->mux, cmd);
}

static const struct file_operations qv_fbrefresh_fops = {
    .owner = THIS_MODULE,
    .open = qv_fbrefresh_open,
    .release = qv_fbrefresh_release,
    .write = qv_fbrefresh_write,
    .unlocked_ioctl = qv_fbrefresh_ioctl,
};

// The cast only drops the __user mark for the core's plain-pointer interface. buf is still a user
// address and must not be dereferenced directly.
static ssize_t qv_proc_read(struct file *filp, char __user *buf, size_t len, loff_t *pos)
{
	struct qv_mux *qv = qv_proc_data(filp);

	return mux_proc_read(&qv->mux, (char __force *)buf, len, pos);
}

static ssize_t qv_proc_write(struct file *filp, const char __user *buf, size_t len, loff_t *pos)
{
	struct qv_mux *qv = qv_proc_data(filp);

	return mux_proc_write(&qv->mux, (const char __force *)buf, len);
}

QV_PROC_OPS(qv_proc_ops, qv_proc_read, qv_proc_write);

// Checks for a stop only between passes. kthread_stop() waits for the current pass to return, so a
// pass must not block for good.
static int mux_disp_processing(void *data)
{
	struct qv_mux *qv = data;

	while (!kthread_should_stop())
		mux_disp_processing_pass(&qv->mux);
	return 0;
}

// Has no sleep of its own, so any pacing has to happen inside the pass.
static int mux_disp_queueing(void *data)
{
	struct qv_mux *qv = data;

	while (!kthread_should_stop())
		mux_disp_queueing_pass(&qv->mux);
	return 0;
}

// Runs in timer context, so kerneltimer_timeover() must not sleep. Once stopping is set, the
// handler returns before mod_timer() and the chain of ticks ends.
QV_TIMER_FN(kerneltimer_handler)
{
	struct qv_mux *qv = qv_timer_owner(struct qv_mux, mux_kernel_timer);

	if (MUX_GET(qv->mux.stopping))
		return;
	kerneltimer_timeover(&qv->mux);
	mod_timer(&qv->mux_kernel_timer, jiffies + QV_TIMER_PERIOD);
}

// Arms only the first tick. The handler sets each later one from the time it runs, so its delays
// add up and are not caught up.
static void kerneltimer_init(struct qv_mux *qv)
{
	qv_timer_setup(&qv->mux_kernel_timer, kerneltimer_handler, qv);
	qv->mux_kernel_timer.expires = jiffies + QV_TIMER_PERIOD;
	add_timer(&qv->mux_kernel_timer);
}

// On failure no thread is left running, so the caller must not call qv_stop_threads() as well.
static int qv_start_threads(struct qv_mux *qv)
{
	qv->display_thread = kthread_run(mux_disp_processing, qv, "qv_mux_thread");
	if (IS_ERR(qv->display_thread)) {
		pr_err("QV_MUX[Err] : unable to create thread!! - Mux processing\n");
		return PTR_ERR(qv->display_thread);
	}
	qv->queueing_thread = kthread_run(mux_disp_queueing, qv, "qv_mux_thread2");
	if (IS_ERR(qv->queueing_thread)) {
		pr_err("QV_MUX[Err] : unable to create thread!! - Mux queueing\n");
		kthread_stop(qv->display_thread);
		return PTR_ERR(qv->queueing_thread);
	}
	return 0;
}

// Both pointers must come from a successful qv_start_threads(). Each kthread_stop() returns only
// after its thread has ended, so the core has no pass running afterwards.
static void qv_stop_threads(struct qv_mux *qv)
{
	kthread_stop(qv->queueing_thread);
	kthread_stop(qv->display_thread);
}

/* No frame hook runs once this returns. */
static void qv_withdraw_hooks(struct qv_mux *qv)
{
	mux_core_stop(&qv->mux);
	mux_core_hooks_off(&qv->mux);
	// The hooks are off before the waiting starts. Were the in-flight count polled first, a new
	// caller could still enter after it had read zero.
	qv_sync_hook_callers();
	while (mux_hooks_in_flight(&qv->mux))
		msleep(1);
}

static int qv_setup_core(struct qv_mux *qv)
{
	// Only 720 selects the 720 tables; any other number, such as 900, falls to the 1080 ones.
	static const struct mux_build *const build =
	    QV_MUX_BUILD == 720 ? &mux_build_720 : &mux_build_1080;
	struct mux_env env = {
	    .os = &qv_kos_ops,
	    .os_ctx = &qv->kos,
	    .soc = &qv_soc_tcc_ops,
	    .soc_ctx = NULL,
	    .build = build,
	    .params = {lcd_width, lcd_height, cvbs_gui},
	};

	// The locks must be ready before the core receives the table that uses them.
	qv_kos_init(&qv->kos);
	return mux_core_setup(&qv->mux, &env);
}

/* /dev/qv_mux on its fixed number, its device node and /proc/mux_message. */
static int qv_register_nodes(struct qv_mux *qv)
{
	dev_t devt = MKDEV(QV_MUX_MAJOR, QV_MUX_MINOR);
	int ret;

	ret = register_chrdev_region(devt, 1, QV_MUX_NAME);
	if (ret < 0) {
		pr_err("QV_MUX[Err] : unable to get major %d for QV_MUX device \n", QV_MUX_MAJOR);
		return ret;
	}
	cdev_init(&qv->cdev, &qv_mux_fops);
	qv->cdev.owner = THIS_MODULE;
	ret = cdev_add(&qv->cdev, devt, 1);
	if (ret)
		goto err_region;
	qv->class = qv_class_create(QV_MUX_NAME);
	if (IS_ERR(qv->class)) {
		ret = PTR_ERR(qv->class);
		goto err_cdev;
	}
	qv->device = device_create(qv->class, NULL, devt, NULL, QV_MUX_NAME);
	if (IS_ERR(qv->device)) {
		ret = PTR_ERR(qv->device);
		goto err_class;
	}
	qv->proc = proc_create_data("mux_message", 0666, NULL, &qv_proc_ops, qv);
	// proc_create_data() reports failure as NULL, not as an error pointer like the two calls
	// above, so the error code is chosen here.
	if (!qv->proc) {
		pr_err("MUX : create /proc/mux_message failed!\n");
		ret = -ENOMEM;
		goto err_device;
	}
	return 0;

// Each label undoes one step and falls through to the earlier ones. A failed device_create()
// enters at err_class: the class, the cdev and the number go, and no device is destroyed.
err_device:
	device_destroy(qv->class, devt);
err_class:
	class_destroy(qv->class);
err_cdev:
	cdev_del(&qv->cdev);
err_region:
	unregister_chrdev_region(devt, 1);
	return ret;
}

static void qv_unregister_nodes(struct qv_mux *qv)
{
	dev_t devt = MKDEV(QV_MUX_MAJOR, QV_MUX_MINOR);

	qv_proc_remove(qv->proc, "mux_message");
	device_destroy(qv->class, devt);
	class_destroy(qv->class);
	cdev_del(&qv->cdev);
	unregister_chrdev_region(devt, 1);
}

static int __init qv_mux_init(void)
{
	struct qv_mux *qv;
	int ret;

	pr_info("### QV MUX Driver Ver 2.4.2 2014-03-24 ###\n");
	// Comes before any allocation or registration, because the core setup further down is given
	// the table that calls these services.
	if (!qv_soc_tcc_present()) {
		pr_err("QV_MUX[Err] : SoC display services not found\n");
		return -ENODEV;
	}
	qv = kzalloc(sizeof(*qv), GFP_KERNEL);
	if (!qv)
		return -ENOMEM;
	ret = qv_register_nodes(qv);
	if (ret)
		goto err_free;
	ret = qv_setup_core(qv);
	if (ret)
		goto err_nodes;
	qv->fbrefresh.minor = MISC_DYNAMIC_MINOR;
	qv->fbrefresh.name = "fbrefresh";
	qv->fbrefresh.fops = &qv_fbrefresh_fops;
	ret = misc_register(&qv->fbrefresh);
	if (ret) {
		pr_err("fbrefresh: can't misc_register on %s\n", "mux_drv_init");
		goto err_core;
	}
	ret = qv_start_threads(qv);
	if (ret)
		goto err_misc;
	// From here frames may come in at any moment. Nothing after this can fail, so the error path
	// never has to withdraw hooks.
	mux_core_hooks_on(&qv->mux);
	kerneltimer_init(qv);
	qv_instance = qv;
	return 0;

err_misc:
	misc_deregister(&qv->fbrefresh);
err_core:
	mux_core_teardown(&qv->mux);
err_nodes:
	qv_unregister_nodes(qv);
err_free:
	kfree(qv);
	return ret;
}

static void __exit qv_mux_exit(void)
{
	struct qv_mux *qv = qv_instance;

	// Hooks and timer stop before the threads, and the device and proc entries go before the core
	// is torn down. The fops' owner field keeps the module loaded while either device is open, so
	// no such file is open here.
	qv_withdraw_hooks(qv);
	qv_timer_stop(&qv->mux_kernel_timer);
	qv_stop_threads(qv);
	misc_deregister(&qv->fbrefresh);
	qv_unregister_nodes(qv);
	mux_core_teardown(&qv->mux);
	kfree(qv);
}

module_init(qv_mux_init);
module_exit(qv_mux_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Display mux: capture and playback frames to the LCD or composite output");
// Records the build number as text in the module's info section, where modinfo shows it.
MODULE_INFO(qv_mux_build, __stringify(QV_MUX_BUILD));
