// Snapshots: the request the control loop passes the GUI's capture
// messages to, the capture dispatch, the snapshot thread on MSGQ_SNAPSHOT
// and its buffers.  The dispatch offers no capture function, so a request
// only marks the module busy; the thread is not started at start-up.
#pragma once

#include <cstdint>

// kind 0 the playback picture, 1 the live picture.  Busy := 1, and back
// to 0 only when the dispatch answers 1.  Returns 0.
int EncoderSnapshotTake(int kind, int value);
// The capture dispatch; answers 0 for every kind.
int EncoderSnapshotCapture(int kind, int value);
int EncoderSnapshotBusy(void);

// Opens the JPEG unit, allocates the buffers and starts
// t_proc_jpeg_snapshot_loop; 1, or 0 when the unit cannot be opened.
int EncoderSnapshotInit(void);
// Stops and joins the thread, frees the buffers; returns 1.
int EncoderSnapshotDeinit(void);
// {MSGQ_SNAPSHOT, MSG_SNAPSHOT_TAKE} and {..., MSG_SNAPSHOT_QUIT}; the
// result of the send.
int EncoderSnapshotRequest(void);
int EncoderSnapshotQuit(void);

// Size of the copy buffer: one still-image buffer.
constexpr int32_t SNAPSHOT_COPY_SIZE = 4147200;
// 1, or 0 without the buffer, data or length (or more than it holds).
int EncoderSnapshotCopy(const uint8_t *data, int32_t length);
int32_t EncoderSnapshotCopyLength(void);

constexpr int SNAPSHOT_RING_SLOTS = 15;
constexpr int32_t SNAPSHOT_SLOT_SIZE = 40960;
// Copies one unit into ring 0 or 1's current slot and moves on (15 slots,
// then slot 0 again); a unit larger than a slot, or a ring not allocated,
// is not stored.  Returns 0.
int EncoderSnapshotStoreUnit(int ring, const uint8_t *data, int32_t length);
// The ring's next slot and the length stored in slot i (-1 without ring).
int EncoderSnapshotRingIndex(int ring);
int32_t EncoderSnapshotRingLength(int ring, int slot);

// Logs "Unsupported Capture Function" count times; returns 1.
int EncoderSnapshotReportUnsupported(int count);
