/* SPDX-License-Identifier: GPL-2.0 */
/* Pieces of the kernel shell shared between its files. */
#ifndef QV_MUX_KERNEL_H
#define QV_MUX_KERNEL_H

#include <linux/mutex.h>
#include <linux/spinlock.h>

#include "mux_core.h"

struct qv_kos {
	spinlock_t queue_lock;
	struct mutex locks[MUX_NLOCKS];
};

extern const struct mux_os_ops qv_kos_ops;
void qv_kos_init(struct qv_kos *kos);

/* The SoC vendor's kernel services. */
extern const struct mux_soc_ops qv_soc_tcc_ops;
int qv_soc_tcc_present(void);

#endif /* QV_MUX_KERNEL_H */
