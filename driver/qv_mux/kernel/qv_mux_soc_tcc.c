// SPDX-License-Identifier: GPL-2.0
/*
 * The SoC vendor's in-kernel display, scaler, 2D, vsync, reserved-memory
 * and capture services behind the core's SoC table.  The symbols are
 * referenced weakly: a kernel without them leaves them at zero, and the
 * module then refuses to load instead of calling through a null pointer.
 */
#include <linux/fs.h>
#include <linux/kernel.h>
#include <linux/string.h>

#include "qv_mux_compat.h"
#include "qv_mux_kernel.h"

// Forwards the entries of the core's SoC table to vendor kernel functions, turning channel, mixer
// and display numbers into register block addresses. Scaler and 2D requests are packed into word
// arrays and passed to the vendor's file operations with the module's own file objects. Frames
// travel the other way: tcc_hooks() puts a callback into the vendor's hook pointers, and that
// callback queues each frame in the core. The wrappers do not check their symbols, so
// qv_soc_tcc_present() must have returned nonzero first.
#define QV_DISP_BASE(n) ((void *)(0xf3000000UL + (n)*0x100UL))
// Blocks lie 0x100 apart, so channel 3 is at 0xf3000400 + 0x300 = 0xf3000700. The number is not
// checked and must stay in range: QV_DISP_BASE(4) would already be 0xf3000400, the block of RDMA
// channel 0.
#define QV_RDMA_BASE(n) ((void *)(0xf3000400UL + (n)*0x100UL))
#define QV_WMIX_BASE(n) ((void *)(0xf3001800UL + (n)*0x100UL))
#define QV_PMAP_INFO_SIZE 64

typedef void (*qv_frame_hook)(void *frame);

extern void VIOC_RDMA_SetImageBase(void *rdma, unsigned int y, unsigned int cb,
				   unsigned int cr) __weak;
extern void VIOC_RDMA_SetImageEnable(void *rdma) __weak;
extern void VIOC_RDMA_SetImageDisable(void *rdma) __weak;
extern void VIOC_RDMA_SetImageSize(void *rdma, unsigned int w, unsigned int h) __weak;
extern void VIOC_RDMA_SetImageOffset(void *rdma, unsigned int fmt, unsigned int w) __weak;
extern void VIOC_RDMA_SetImageFormat(void *rdma, unsigned int fmt) __weak;
extern void VIOC_RDMA_SetImageY2REnable(void *rdma, unsigned int on) __weak;
extern void VIOC_RDMA_SetImageY2RMode(void *rdma, unsigned int mode) __weak;
extern void VIOC_RDMA_SetImageScale(void *rdma, unsigned int sx, unsigned int sy) __weak;
extern void VIOC_RDMA_SetImageIntl(void *rdma, unsigned int on) __weak;
extern void VIOC_WMIX_SetPosition(void *wmix, unsigned int layer, unsigned int x,
				  unsigned int y) __weak;
extern void VIOC_WMIX_SetChromaKey(void *wmix, unsigned int layer, unsigned int on, unsigned int r,
				   unsigned int g, unsigned int b, unsigned int mr, unsigned int mg,
				   unsigned int mb) __weak;
extern void VIOC_WMIX_SetUpdate(void *wmix) __weak;
extern void VIOC_DISP_GetSize(void *disp, unsigned int *w, unsigned int *h) __weak;
extern void VIOC_DISP_TurnOff(void *disp) __weak;
extern void tca_vsync0_wait(void) __weak;
extern void tca_vsync1_wait(void) __weak;
extern int pmap_get_info(const char *name, void *info) __weak;
extern int tccxxx_scaler_open(struct inode *inode, struct file *filp) __weak;
extern long tccxxx_scaler_ioctl(struct file *filp, unsigned int cmd, unsigned long arg) __weak;
extern int tccxxx_scaler_release(struct inode *inode, struct file *filp) __weak;
extern int tccxxx_grp_open(struct inode *inode, struct file *filp) __weak;
extern long tccxxx_grp_ioctl(struct file *filp, unsigned int cmd, unsigned long arg) __weak;
extern int tccxxx_grp_release(struct inode *inode, struct file *filp) __weak;
extern void set_nocapture(void) __weak;
extern void set_rcam_remove(void) __weak;
// These are pointer variables, not functions. Their presence is tested by address, since a hook
// that exists but is not set holds NULL.
extern qv_frame_hook fcn_tcc_live_push0 __weak, fcn_tcc_live_push1 __weak;
extern qv_frame_hook fcn_tcc_live_push2 __weak, fcn_tcc_live_push3 __weak;
extern qv_frame_hook fcn_tcc_jpeg_push0 __weak, fcn_tcc_jpeg_push1 __weak;
extern qv_frame_hook fcn_tcc_jpeg_push2 __weak, fcn_tcc_jpeg_push3 __weak;
extern qv_frame_hook fcn_tcc_dec_push __weak;

/* The module's own, zero-filled handle objects for the scaler and 2D engine. */
static struct inode qv_scaler_inode, qv_grp_inode;
// The same object serves open, run and release, so whatever the vendor driver keeps in it carries
// over from one call to the next.
static struct file qv_scaler_filp, qv_grp_filp;
// The device that qv_frame_hook_fn() feeds. tcc_hooks() writes it while a hook may be reading it
// without a lock, hence the READ_ONCE() and WRITE_ONCE() accesses.
static struct mux_dev *qv_hook_dev;

// One unresolved symbol is enough for 0, and qv_mux_init() then fails with -ENODEV.
int qv_soc_tcc_present(void)
{
	// A newly wrapped vendor symbol must be added here too; otherwise a kernel without it passes
	// the check and the wrapper calls address zero.
	const void *const syms[] = {
	    VIOC_RDMA_SetImageBase,
	    VIOC_RDMA_SetImageEnable,
	    VIOC_RDMA_SetImageDisable,
	    VIOC_RDMA_SetImageSize,
	    VIOC_RDMA_SetImageOffset,
	    VIOC_RDMA_SetImageFormat,
	    VIOC_RDMA_SetImageY2REnable,
	    VIOC_RDMA_SetImageY2RMode,
	    VIOC_RDMA_SetImageScale,
	    VIOC_RDMA_SetImageIntl,
	    VIOC_WMIX_SetPosition,
	    VIOC_WMIX_SetChromaKey,
	    VIOC_WMIX_SetUpdate,
	    VIOC_DISP_GetSize,
	    VIOC_DISP_TurnOff,
	    tca_vsync0_wait,
	    tca_vsync1_wait,
	    pmap_get_info,
	    tccxxx_scaler_open,
	    tccxxx_scaler_ioctl,
	    tccxxx_scaler_release,
	    tccxxx_grp_open,
	    tccxxx_grp_ioctl,
	    tccxxx_grp_release,
	    set_nocapture,
	    set_rcam_remove,
	    &fcn_tcc_live_push0,
	    &fcn_tcc_live_push1,
	    &fcn_tcc_live_push2,
	    &fcn_tcc_live_push3,
	    &fcn_tcc_jpeg_push0,
	    &fcn_tcc_jpeg_push1,
	    &fcn_tcc_jpeg_push2,
	    &fcn_tcc_jpeg_push3,
	    &fcn_tcc_dec_push,
	};
	unsigned int k;

	for (k = 0; k < ARRAY_SIZE(syms); k++)
		if (!syms[k])
			return 0;
	return 1;
}

// The soc argument is unused in all these wrappers; qv_setup_core() sets it to NULL.
static void tcc_set_base(void *soc, int ch, __u32 y, __u32 cb, __u32 cr)
{
	VIOC_RDMA_SetImageBase(QV_RDMA_BASE(ch), y, cb, cr);
}

static void tcc_enable(void *soc, int ch, int on)
{
	if (on)
		VIOC_RDMA_SetImageEnable(QV_RDMA_BASE(ch));
	else
		VIOC_RDMA_SetImageDisable(QV_RDMA_BASE(ch));
}

static void tcc_size(void *soc, int ch, int w, int h)
{
	VIOC_RDMA_SetImageSize(QV_RDMA_BASE(ch), w, h);
}

static void tcc_offset(void *soc, int ch, int fmt, int w)
{
	VIOC_RDMA_SetImageOffset(QV_RDMA_BASE(ch), fmt, w);
}

static void tcc_format(void *soc, int ch, int fmt)
{
	VIOC_RDMA_SetImageFormat(QV_RDMA_BASE(ch), fmt);
}

static void tcc_y2r(void *soc, int ch, int on)
{
	VIOC_RDMA_SetImageY2REnable(QV_RDMA_BASE(ch), on);
}

static void tcc_y2r_mode(void *soc, int ch, int mode)
{
	VIOC_RDMA_SetImageY2RMode(QV_RDMA_BASE(ch), mode);
}

static void tcc_scale(void *soc, int ch, int sx, int sy)
{
	VIOC_RDMA_SetImageScale(QV_RDMA_BASE(ch), sx, sy);
}

static void tcc_intl(void *soc, int ch, int on)
{
	VIOC_RDMA_SetImageIntl(QV_RDMA_BASE(ch), on);
}

static void tcc_position(void *soc, int mixer, int layer, int x, int y)
{
	VIOC_WMIX_SetPosition(QV_WMIX_BASE(mixer), layer, x, y);
}

static void tcc_chroma(void *soc, int mixer, int layer, int on, int r, int g, int b, int mr, int mg,
		       int mb)
{
	VIOC_WMIX_SetChromaKey(QV_WMIX_BASE(mixer), layer, on, r, g, b, mr, mg, mb);
}

static void tcc_update(void *soc, int mixer)
{
	VIOC_WMIX_SetUpdate(QV_WMIX_BASE(mixer));
}

static void tcc_get_size(void *soc, int disp, int *w, int *h)
{
	// Preset to 0, so a dimension the vendor call leaves alone reads as 0.
	unsigned int uw = 0, uh = 0;

	// Each dimension above 4096 becomes 0 by itself: 5000 x 480 yields 0 x 480, while 4096 still
	// passes. Comparing before the cast also keeps huge unsigned values from turning into negative
	// ints.
	VIOC_DISP_GetSize(QV_DISP_BASE(disp), &uw, &uh);
	*w = uw > 4096 ? 0 : (int)uw;
	*h = uh > 4096 ? 0 : (int)uh;
}

static void tcc_turn_off(void *soc, int disp)
{
	VIOC_DISP_TurnOff(QV_DISP_BASE(disp));
}

// Only zero and nonzero are told apart, so display 2 would also wait on vsync 1.
static void tcc_vsync(void *soc, int disp)
{
	if (disp)
		tca_vsync1_wait();
	else
		tca_vsync0_wait();
}

static int tcc_pmap(void *soc, const char *name, struct mux_area *out)
{
	u32 info[QV_PMAP_INFO_SIZE / 4];

	// The result of pmap_get_info() is not used. Clearing the buffer first means that a lookup
	// which writes nothing leaves base and size at 0 and is reported as failed.
	memset(info, 0, sizeof(info));
	pmap_get_info(name, info);
	// Picks base at byte offset 16 (word 4) and size at offset 20 (word 5). The indices and
	// QV_PMAP_INFO_SIZE have to match the structure the vendor function fills.
	out->base = info[16 / 4];
	out->size = info[20 / 4];
	// Both must be nonzero: a base with size 0 is refused as well. *out is written even then, so
	// callers must go by the return value.
	return out->base && out->size ? 0 : -MUX_ENXIO;
}

static int tcc_scaler_open(void *soc)
{
	return tccxxx_scaler_open(&qv_scaler_inode, &qv_scaler_filp);
}

static int tcc_scaler_run(void *soc, const struct mux_scale_req *req)
{
	// An array of u32 gives the packed bytes four-byte alignment. It lives on this stack, so the
	// vendor handler must be done with it when the ioctl returns.
	u32 words[MUX_SCALER_REQ_SIZE / 4];

	mux_pack_scaler_req(req, (__u8 *)words);
	return (int)tccxxx_scaler_ioctl(&qv_scaler_filp, MUX_SCALER_KERNEL_REQ,
					(unsigned long)words);
}

static void tcc_scaler_release(void *soc)
{
	tccxxx_scaler_release(&qv_scaler_inode, &qv_scaler_filp);
}

static int tcc_g2d_open(void *soc)
{
	return tccxxx_grp_open(&qv_grp_inode, &qv_grp_filp);
}

// Rotation has a packed layout of its own; all other codes share the common one. The table entry
// returns void, so the ioctl's result does not reach the core.
static void tcc_g2d_run(void *soc, int code, const struct mux_g2d_req *req)
{
	u32 words[MUX_G2D_REQ_SIZE / 4];

	if (code == MUX_G2D_ROTATE)
		mux_pack_g2d_rotate(req, (__u8 *)words);
	else
		mux_pack_g2d_common(req, (__u8 *)words);
	tccxxx_grp_ioctl(&qv_grp_filp, code, (unsigned long)words);
}

static void tcc_g2d_release(void *soc)
{
	tccxxx_grp_release(&qv_grp_inode, &qv_grp_filp);
}

static void tcc_nocapture(void *soc)
{
	set_nocapture();
}

static void tcc_rcam_remove(void *soc)
{
	set_rcam_remove();
}

// The hook signature carries only the frame, so the device has to come from qv_hook_dev.
static void qv_frame_hook_fn(void *frame)
{
	mux_push_queue(READ_ONCE(qv_hook_dev), frame);
}

// A device installs the callback in live_push2, live_push3 and dec_push, and NULL clears these
// three. The other six hooks are set to NULL in both cases.
static void tcc_hooks(void *soc, struct mux_dev *dev)
{
	qv_frame_hook hook = dev ? qv_frame_hook_fn : NULL;

	// On withdrawal the old device stays in place. A caller that fetched the hook just before it
	// was cleared may still enter qv_frame_hook_fn(), which would otherwise pass NULL to
	// mux_push_queue().
	WRITE_ONCE(qv_hook_dev, dev ? dev : qv_hook_dev);
	WRITE_ONCE(fcn_tcc_live_push0, NULL);
	WRITE_ONCE(fcn_tcc_live_push1, NULL);
	WRITE_ONCE(fcn_tcc_jpeg_push0, NULL);
	WRITE_ONCE(fcn_tcc_jpeg_push1, NULL);
	WRITE_ONCE(fcn_tcc_jpeg_push2, NULL);
	WRITE_ONCE(fcn_tcc_jpeg_push3, NULL);
	WRITE_ONCE(fcn_tcc_live_push2, hook);
	WRITE_ONCE(fcn_tcc_live_push3, hook);
	WRITE_ONCE(fcn_tcc_dec_push, hook);
}

const struct mux_soc_ops qv_soc_tcc_ops = {
    .rdma_set_base = tcc_set_base,
    .rdma_enable = tcc_enable,
    .rdma_set_size = tcc_size,
    .rdma_set_offset = tcc_offset,
    .rdma_set_format = tcc_format,
    .rdma_set_y2r = tcc_y2r,
    .rdma_set_y2r_mode = tcc_y2r_mode,
    .rdma_set_scale = tcc_scale,
    .rdma_set_intl = tcc_intl,
    .wmix_set_position = tcc_position,
    .wmix_set_chroma_key = tcc_chroma,
    .wmix_update = tcc_update,
    .disp_get_size = tcc_get_size,
    .disp_turn_off = tcc_turn_off,
    .vsync_wait = tcc_vsync,
    .pmap_get_info = tcc_pmap,
    .scaler_open = tcc_scaler_open,
    .scaler_run = tcc_scaler_run,
    .scaler_release = tcc_scaler_release,
    .g2d_open = tcc_g2d_open,
    .g2d_run = tcc_g2d_run,
    .g2d_release = tcc_g2d_release,
    .set_nocapture = tcc_nocapture,
    .set_rcam_remove = tcc_rcam_remove,
    .set_frame_hooks = tcc_hooks,
};
