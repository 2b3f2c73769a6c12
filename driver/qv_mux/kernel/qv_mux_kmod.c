// SPDX-License-Identifier: GPL-2.0
/*
 * Kernel shell of the display mux: module parameters, /dev/qv_mux,
 * /dev/fbrefresh, /proc/mux_message, the two kernel threads and the
 * timer, all driving the portable core.
 */
#include <linux/delay.h>
#include <linux/err.h>
#include <linux/fs.h>
#include <linux/kthread.h>
#include <linux/miscdevice.h>
#include <linux/module.h>
#include <linux/mm.h>
#include <linux/sched.h>
#include <linux/uaccess.h>

#include "qv_mux_compat.h"
#include "qv_mux_kernel.h"

#ifndef QV_MUX_BUILD
#define QV_MUX_BUILD 1080
#endif

#define QV_TIMER_PERIOD 100 /* jiffies */

static int lcd_width = 800;
static int lcd_height = 480;
static int cvbs_gui;
module_param(lcd_width, int, 0444);
MODULE_PARM_DESC(lcd_width, "LCD width in pixels");
module_param(lcd_height, int, 0444);
MODULE_PARM_DESC(lcd_height, "LCD height in pixels");
module_param(cvbs_gui, int, 0444);
MODULE_PARM_DESC(cvbs_gui, "nonzero: GUI on the composite output, LCD off");

static struct qv_mux {
	struct mux_dev mux;
	struct qv_kos kos;
	struct class *class;
	struct device *device;
	struct proc_dir_entry *proc;
	struct miscdevice fbrefresh;
	struct task_struct *display_thread;
	struct task_struct *queueing_thread;
	struct timer_list mux_kernel_timer;
} qv;

static int qv_mux_open(struct inode *inode, struct file *filp)
{
	mux_open(&qv.mux);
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
	unsigned long len = vma->vm_end - vma->vm_start;
	__u32 phys;
	int ret;

	ret = mux_mmap_area(&qv.mux, len, &phys);
	if (ret)
		return ret;
	vma->vm_page_prot = pgprot_noncached(vma->vm_page_prot);
	qv_vma_set_io(vma);
	ret = remap_pfn_range(vma, vma->vm_start, phys >> PAGE_SHIFT, len, vma->vm_page_prot);
	return mux_mmap_done(&qv.mux, ret == 0);
}

static long qv_mux_ioctl(struct file *filp, unsigned int cmd, unsigned long arg)
{
	return mux_ioctl(&qv.mux, cmd, (void *)arg);
}

static const struct file_operations qv_mux_fops = {
    .owner = THIS_MODULE,
    .open = qv_mux_open,
    .release = qv_mux_release,
    .mmap = qv_mux_mmap,
    .unlocked_ioctl = qv_mux_ioctl,
};

static int qv_fbrefresh_open(struct inode *inode, struct file *filp)
{
	mux_fbrefresh_open(&qv.mux);
	return 0;
}

static int qv_fbrefresh_release(struct inode *inode, struct file *filp)
{
	return 0;
}

static ssize_t qv_fbrefresh_write(struct file *filp, const char __user *buf, size_t len,
				  loff_t *pos)
{
	return mux_fbrefresh_write(&qv.mux, len);
}

static long qv_fbrefresh_ioctl(struct file *filp, unsigned int cmd, unsigned long arg)
{
	return mux_fbrefresh_ioctl(&qv.mux, cmd);
}

static const struct file_operations qv_fbrefresh_fops = {
    .owner = THIS_MODULE,
    .open = qv_fbrefresh_open,
    .release = qv_fbrefresh_release,
    .write = qv_fbrefresh_write,
    .unlocked_ioctl = qv_fbrefresh_ioctl,
};

static ssize_t qv_proc_read(struct file *filp, char __user *buf, size_t len, loff_t *pos)
{
	return mux_proc_read(&qv.mux, (char __force *)buf, len, pos);
}

static ssize_t qv_proc_write(struct file *filp, const char __user *buf, size_t len, loff_t *pos)
{
	return mux_proc_write(&qv.mux, (const char __force *)buf, len);
}

QV_PROC_OPS(qv_proc_ops, qv_proc_read, qv_proc_write);

static int mux_disp_processing(void *unused)
{
	while (!kthread_should_stop())
		mux_disp_processing_pass(&qv.mux);
	return 0;
}

static int mux_disp_queueing(void *unused)
{
	while (!kthread_should_stop())
		mux_disp_queueing_pass(&qv.mux);
	return 0;
}

static void kerneltimer_reg_timer(void)
{
	qv.mux_kernel_timer.expires = jiffies + QV_TIMER_PERIOD;
	add_timer(&qv.mux_kernel_timer);
}

QV_TIMER_FN(kerneltimer_handler)
{
	if (MUX_GET(qv.mux.stopping))
		return;
	kerneltimer_timeover(&qv.mux);
	mod_timer(&qv.mux_kernel_timer, jiffies + QV_TIMER_PERIOD);
}

static int kerneltimer_init(void)
{
	qv_timer_setup(&qv.mux_kernel_timer, kerneltimer_handler);
	kerneltimer_reg_timer();
	return 0;
}

static void kerneltimer_exit(void)
{
	qv_timer_stop(&qv.mux_kernel_timer);
}

static int qv_start_threads(void)
{
	qv.display_thread = kthread_run(mux_disp_processing, NULL, "qv_mux_thread");
	if (IS_ERR(qv.display_thread)) {
		pr_err("QV_MUX[Err] : unable to create thread!! - Mux processing\n");
		return PTR_ERR(qv.display_thread);
	}
	qv.queueing_thread = kthread_run(mux_disp_queueing, NULL, "qv_mux_thread2");
	if (IS_ERR(qv.queueing_thread)) {
		pr_err("QV_MUX[Err] : unable to create thread!! - Mux queueing\n");
		kthread_stop(qv.display_thread);
		return PTR_ERR(qv.queueing_thread);
	}
	return 0;
}

static void qv_stop_threads(void)
{
	kthread_stop(qv.queueing_thread);
	kthread_stop(qv.display_thread);
}

/* No frame hook runs once this returns. */
static void qv_withdraw_hooks(void)
{
	mux_core_stop(&qv.mux);
	mux_core_hooks_off(&qv.mux);
	qv_sync_hook_callers();
	while (mux_hooks_in_flight(&qv.mux))
		msleep(1);
}

static int qv_setup_core(void)
{
	static const struct mux_build *const build =
	    QV_MUX_BUILD == 720 ? &mux_build_720 : &mux_build_1080;
	struct mux_env env = {
	    .os = &qv_kos_ops,
	    .os_ctx = &qv.kos,
	    .soc = &qv_soc_tcc_ops,
	    .soc_ctx = NULL,
	    .build = build,
	    .params = {lcd_width, lcd_height, cvbs_gui},
	};

	qv_kos_init(&qv.kos);
	return mux_core_setup(&qv.mux, &env);
}

static int __init qv_mux_init(void)
{
	int ret;

	pr_info("### QV MUX Driver Ver 2.4.2 2014-03-24 ###\n");
	if (!qv_soc_tcc_present()) {
		pr_err("QV_MUX[Err] : SoC display services not found\n");
		return -ENODEV;
	}
	ret = register_chrdev(QV_MUX_MAJOR, QV_MUX_NAME, &qv_mux_fops);
	if (ret < 0) {
		pr_err("QV_MUX[Err] : unable to get major %d for QV_MUX device \n", QV_MUX_MAJOR);
		return ret;
	}
	qv.class = qv_class_create(QV_MUX_NAME);
	if (IS_ERR(qv.class)) {
		ret = PTR_ERR(qv.class);
		goto err_chrdev;
	}
	qv.device =
	    device_create(qv.class, NULL, MKDEV(QV_MUX_MAJOR, QV_MUX_MINOR), NULL, QV_MUX_NAME);
	if (IS_ERR(qv.device)) {
		ret = PTR_ERR(qv.device);
		goto err_class;
	}
	qv.proc = proc_create("mux_message", 0666, NULL, &qv_proc_ops);
	if (!qv.proc) {
		pr_err("MUX : create /proc/mux_message failed!\n");
		ret = -ENOMEM;
		goto err_device;
	}
	ret = qv_setup_core();
	if (ret)
		goto err_proc;
	qv.fbrefresh.minor = MISC_DYNAMIC_MINOR;
	qv.fbrefresh.name = "fbrefresh";
	qv.fbrefresh.fops = &qv_fbrefresh_fops;
	ret = misc_register(&qv.fbrefresh);
	if (ret) {
		pr_err("fbrefresh: can't misc_register on %s\n", "mux_drv_init");
		goto err_core;
	}
	ret = qv_start_threads();
	if (ret)
		goto err_misc;
	mux_core_hooks_on(&qv.mux);
	kerneltimer_init();
	return 0;

err_misc:
	misc_deregister(&qv.fbrefresh);
err_core:
	mux_core_teardown(&qv.mux);
err_proc:
	qv_proc_remove(qv.proc, "mux_message");
err_device:
	device_destroy(qv.class, MKDEV(QV_MUX_MAJOR, QV_MUX_MINOR));
err_class:
	class_destroy(qv.class);
err_chrdev:
	unregister_chrdev(QV_MUX_MAJOR, QV_MUX_NAME);
	return ret;
}

static void __exit qv_mux_exit(void)
{
	qv_withdraw_hooks();
	kerneltimer_exit();
	qv_stop_threads();
	misc_deregister(&qv.fbrefresh);
	qv_proc_remove(qv.proc, "mux_message");
	device_destroy(qv.class, MKDEV(QV_MUX_MAJOR, QV_MUX_MINOR));
	class_destroy(qv.class);
	unregister_chrdev(QV_MUX_MAJOR, QV_MUX_NAME);
	mux_core_teardown(&qv.mux);
}

module_init(qv_mux_init);
module_exit(qv_mux_exit);
MODULE_LICENSE("GPL");
MODULE_DESCRIPTION("Display mux: capture and playback frames to the LCD or composite output");
MODULE_INFO(qv_mux_build, __stringify(QV_MUX_BUILD));
