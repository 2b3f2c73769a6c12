// The record manager on a data queue fed like the encoder feeds it: ready,
// an event in driving mode (clip with its pre-buffer, Drive file cut back,
// reopened after the event) and close, with the notices to the GUI.
#include <sys/mman.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <thread>

#include "disk/disk.manager.h"
#include "encoder/encoder.data_queue.h"
#include "proto/queue_ring.h"
#include "hal/velko/hal_encoder.h"
#include "base/qva_time.h"
#include "record/avi/record.avi.h"
#include "record/avi/record.avi_check.h"
#include "record/manager/record.manager.h"
#include "record/peers/record.peers.h"
#include "record_fixture.h"
#include "sim/vpu_device.h"
#include "system/core/system.config.h"
#include "system/core/system.device.h"
#include "system/app/system.manager.h"
#include "system/core/system.running.h"

namespace {

constexpr time_t T0 = 1394712900;          // wall clock: 2014-03-13 12:15:00 UTC
constexpr int64_t MEDIA0 = 1394713000000;  // frame times start 100 s later

std::atomic<uint32_t> active_events{0};
std::vector<int> encoder_modes;

void note_encoder_mode(int normal) { encoder_modes.push_back(normal); }

uint32_t event_mask(void) { return active_events.load(); }

// Feeds both cameras at 30 fps of media time, three times faster than
// real time, with audio after every third front frame.
class Producer {
public:
    explicit Producer(const dq_layout_t &ring) : ring_(ring) {}

    void start()
    {
        run_ = true;
        thread_ = std::thread([this] { loop(); });
    }

    void stop()
    {
        run_ = false;
        if (thread_.joinable())
            thread_.join();
    }

    void set_pace_us(int us) { pace_us_ = us; }

    int64_t media_ms() const { return MEDIA0 + frames_.load() * 1000 / 30; }

    // Waits until the media clock has advanced by ms.
    void advance(int64_t ms) const
    {
        int64_t until = media_ms() + ms;
        while (media_ms() < until)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }

private:
    void push(int ch, int64_t ms, int key, uint32_t vl, uint32_t al, int fc)
    {
        test_unit u = make_unit(ch, ms, key, vl, al, 30, fc);
        u.fsh.seqnum = seq_[ch]++;
        fsh_encode(&u.fsh, u.bytes.data());
        dq_unit_parts_t parts{{u.bytes.data(), u.bytes.data() + FSH_SIZE, nullptr},
                              {FSH_SIZE, vl + al, 0},
                              static_cast<uint32_t>(key),
                              0};
        dq_producer_push(ring_, parts);
    }

    void loop()
    {
        while (run_) {
            int64_t n = frames_.load();
            int64_t ms = MEDIA0 + n * 1000 / 30;
            int key = n % 30 == 0;
            push(0, ms, key, 6000, 0, static_cast<int>(n % 30));
            push(1, ms + 2, key, 3000, 0, static_cast<int>(n % 30));
            if (n % 3 == 0)
                push(0, ms + 4, 0, 0, 2048, 0);
            frames_++;
            std::this_thread::sleep_for(std::chrono::microseconds(pace_us_.load()));
        }
    }

    dq_layout_t ring_;
    std::atomic<bool> run_{false};
    std::atomic<int64_t> frames_{0};
    std::atomic<int> pace_us_{11000};
    uint8_t seq_[2] = {};
    std::thread thread_;
};

class RecordManager : public DeviceRoot {
protected:
    void SetUp() override
    {
        DeviceRoot::SetUp();
        setenv("TZ", "UTC", 1);
        tzset();
        struct timespec ts {
            T0, 0
        };
        ASSERT_EQ(plat_set_wall_clock(&ts), 0);
        sys_config_t *c = config_set_default();
        c->front_fps = 30;
        c->rear_fps = 30;
        c->acc_state = 1;
        c->uiTimelapse = 0;
        MAX_CAMERA_CHANNEL = 2;
        for (int ch = 0; ch < 4; ch++)
            config_set_record_fps(ch, 30);
        sim_vpu_set_payload_mode(true);
        ASSERT_EQ(hal_encoder_open(), 0);
        void *map = plat_mmap(nullptr, DQ_MAP_SIZE, PROT_READ | PROT_WRITE, MAP_SHARED, hal_encoder_fd(), 0);
        ASSERT_NE(map, MAP_FAILED);
        ring = dq_main_layout(static_cast<uint8_t *>(map));
        sim_vpu_reset_ring();
        data_queue_set_audio_units(10);
        ASSERT_EQ(data_queue_init(0, hal_encoder_fd(), 5), 1);
        ::testing::internal::CaptureStdout();
        ASSERT_EQ(ks_disk_manage_init(DISK_ROOT, 2), 1);
        ::testing::internal::GetCapturedStdout();
        record_peers_t peers{};
        peers.event_active_mask = event_mask;
        peers.encoder_change_mode = note_encoder_mode;
        record_set_peers(&peers);
        system_set_running(1);
    }

    void TearDown() override
    {
        record_set_peers(nullptr);
        data_queue_close();
        disk_manager_reset();
        DeviceRoot::TearDown();
    }

    // Collects GUI notices until want has been seen or the time is up.
    bool wait_notices(std::vector<int32_t> &seen, const std::vector<int32_t> &want, int timeout_ms = 8000)
    {
        for (int waited = 0; waited < timeout_ms; waited += 20) {
            for (int32_t id : drain(MSGQ_UI))
                seen.push_back(id);
            bool all = true;
            for (int32_t id : want)
                all = all && std::find(seen.begin(), seen.end(), id) != seen.end();
            if (all)
                return true;
            msleep_select(20);
        }
        return false;
    }

    template <class Pred>
    bool wait_for(Pred pred, int timeout_ms = 10000)
    {
        for (int waited = 0; waited < timeout_ms; waited += 10) {
            if (pred())
                return true;
            msleep_select(10);
        }
        return false;
    }

    // Time of the first or last front FSH in the text stream.
    int64_t front_time(const std::string &path, bool last) const
    {
        avi_context_t *avi = avi_open_file(path.c_str(), 0, 0);
        EXPECT_NE(avi, nullptr) << path;
        if (!avi)
            return 0;
        int64_t t = 0;
        for (uint32_t k = 0; k < avi->entries; k++) {
            uint32_t i = last ? avi->entries - 1 - k : k;
            if (memcmp(avi->index[i].tag, avi->text.tag[0], 4) != 0)
                continue;
            std::vector<uint8_t> bytes = read_bytes(host(path));
            fsh_t f{};
            fsh_decode(bytes.data() + avi->index[i].offset + 8, &f);
            t = int64_t{f.sec} * 1000 + f.msec;
            break;
        }
        avi_close_file(avi);
        return t;
    }

    dq_layout_t ring{};
};

TEST_F(RecordManager, DrivingWithAnEventThenClose)
{
    // Before the manager exists every accessor reads 0.
    EXPECT_EQ(record_manager_exists(), 0);
    EXPECT_EQ(record_get_status(), 0u);
    EXPECT_EQ(record_get_system_mode(), 0u);
    EXPECT_EQ(record_get_event_pop_id(), -1);

    ::testing::internal::CaptureStdout();
    ASSERT_EQ(init_recoding(), 1);
    reset_system_mode();
    EXPECT_EQ(record_get_status(), RECORD_STATUS_NORMAL);
    EXPECT_EQ(record_get_system_mode(), SYSTEM_MODE_NORMAL);
    EXPECT_EQ(record_is_active(), 1);

    Producer producer(ring);
    producer.start();
    producer.advance(1000);
    send_record_ready();
    std::vector<int32_t> seen;
    bool ready = wait_notices(seen, {MSG_UI_REC_READY, MSG_UI_SWITCH_NOR_CFM, MSG_UI_REC_NOR});
    producer.advance(6000);

    // Well past the last mode change: the event reader gets its full pre-buffer.
    for (int i = 0; i < 12; i++)
        data_queue_elapse_step(SYSTEM_MODE_NORMAL | RECORD_STATUS_NORMAL);
    active_events = 1;
    int64_t event_at = producer.media_ms();
    send_record_event_start();
    bool event_on = wait_for([] { return record_is_event_on() != 0; });
    producer.advance(4000);
    send_record_event_stop(1);
    bool flushed = wait_for([] { return record_get_status() == RECORD_STATUS_NORMAL; });
    active_events = 0;
    producer.advance(3000);
    send_record_close();
    // Until the close is done the status is not 0, whatever bits it had.
    uint32_t closing = record_get_status();
    bool closed = wait_for([] { return record_get_status() == 0; }, 15000);
    EXPECT_EQ(record_get_event_pop_id(), -1) << "closed means the pop queues are closed";
    producer.stop();
    wait_notices(seen, {MSG_UI_REC_EVT, MSG_UI_REC_EVTEND, MSG_UI_REC_NOREND}, 1000);
    std::string log = ::testing::internal::GetCapturedStdout();

    ASSERT_TRUE(ready) << log;
    ASSERT_TRUE(event_on) << log;
    ASSERT_TRUE(flushed) << log;
    ASSERT_TRUE(closed) << log;
    EXPECT_EQ(closing & RECORD_STATUS_CLOSING, RECORD_STATUS_CLOSING);
    for (int32_t id : {MSG_UI_REC_EVT, MSG_UI_REC_EVTEND, MSG_UI_REC_NOREND})
        EXPECT_NE(std::find(seen.begin(), seen.end(), id), seen.end()) << id;

    std::vector<std::string> drive = list_folder("Drive");
    std::vector<std::string> event = list_folder("Event");
    ASSERT_EQ(event.size(), 1u) << log;
    ASSERT_EQ(drive.size(), 2u) << log;
    // Final names; the clip is named after its first (pre-event) frame.
    EXPECT_EQ(event[0].substr(0, 28), "/mnt/SD0/Event/20140313-1216") << event[0];
    for (const std::string &f : drive)
        EXPECT_NE(f.find("-"), std::string::npos) << f;
    for (const std::string &f : drive)
        EXPECT_EQ(avi_check_file(f.c_str(), stderr), 0) << f;
    EXPECT_EQ(avi_check_file(event[0].c_str(), stderr), 0) << event[0];

    int64_t clip_first = front_time(event[0], false);
    EXPECT_LT(clip_first, event_at) << "the clip starts with its pre-buffer";
    EXPECT_GT(clip_first, event_at - 7000);
    // The first Drive file was cut back to before the clip's first frame;
    // the second one began after the event.
    EXPECT_LT(front_time(drive[0], true), clip_first);
    EXPECT_GT(front_time(drive[1], false), event_at);

    ::testing::internal::CaptureStdout();
    // Recording closed: an event start is refused.
    active_events = 1;
    send_record_event_start();
    msleep_select(300);
    EXPECT_EQ(record_is_event_on(), 0u);
    // No event reader runs beside the streaming copy: refused as well, so
    // no wait can hang on a flush nobody ends.
    producer.start();
    get_device_info()->network.enable = 1;
    send_record_ready();
    bool ready_again = wait_for([] { return record_get_status() == RECORD_STATUS_NORMAL; });
    send_record_event_start();
    msleep_select(300);
    EXPECT_EQ(record_is_event_on(), 0u);
    get_device_info()->network.enable = 0;
    // The encoder stops during an event: the stop is still served within
    // its bound and the clip is closed by the manager.
    send_record_event_start();
    bool second_event = wait_for([] { return record_is_event_on() != 0; });
    producer.advance(2000);
    producer.stop();
    send_record_event_stop(1);
    bool bounded = wait_for([] { return record_get_status() == RECORD_STATUS_NORMAL; }, 9000);
    send_record_close();
    bool closed_again = wait_for([] { return record_get_status() == 0; }, 15000);
    active_events = 0;
    log = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ready_again) << log;
    EXPECT_TRUE(second_event) << log;
    EXPECT_TRUE(bounded) << log;
    EXPECT_TRUE(closed_again) << log;
    EXPECT_NE(log.find("START FAIL"), std::string::npos);
    EXPECT_EQ(list_folder("Event").size(), 2u) << log;

    // Parking with time-lapse and back: 603 both ways.
    ::testing::internal::CaptureStdout();
    get_system_config()->uiTimelapse = 1;
    drain(MSGQ_UI);
    producer.set_pace_us(3000);
    producer.start();
    send_record_ready();
    bool ready_third = wait_for([] { return record_get_status() == RECORD_STATUS_NORMAL; });
    producer.advance(2000);
    send_record_change_mode(SYSTEM_MODE_PARKING);
    bool parked = wait_for([] { return record_get_system_mode() == SYSTEM_MODE_PARKING; });
    producer.advance(40000);
    send_record_change_mode(SYSTEM_MODE_NORMAL);
    bool driving = wait_for([] { return record_get_system_mode() == SYSTEM_MODE_NORMAL; });
    producer.advance(2000);
    std::vector<int32_t> mode_notices;
    bool confirmed = wait_notices(mode_notices, {MSG_UI_SWITCH_PARK_CFM, MSG_UI_SWITCH_NOR_CFM});
    send_record_close();
    bool closed_third = wait_for([] { return record_get_status() == 0; }, 15000);
    EXPECT_EQ(record_get_event_pop_id(), -1);
    producer.stop();
    get_system_config()->uiTimelapse = 0;
    log = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ready_third && parked && driving && confirmed && closed_third) << log;
    EXPECT_EQ(encoder_modes, (std::vector<int>{0, 1}));
    std::vector<std::string> lapse = list_folder("Timelapse");
    ASSERT_EQ(lapse.size(), 1u) << log;
    // Named after the media time of its first frame, in its final form.
    EXPECT_EQ(lapse[0].substr(0, 31), "/mnt/SD0/Timelapse/20140313-121") << lapse[0];
    EXPECT_EQ(lapse[0].substr(lapse[0].size() - 11), "_LAP_P2.avi") << "front and rear streams: " << lapse[0];
    EXPECT_EQ(avi_check_file(lapse[0].c_str(), stderr), 0);
    avi_context_t *avi = avi_open_file(lapse[0].c_str(), 0, 0);
    ASSERT_NE(avi, nullptr);
    EXPECT_FALSE(avi->audio.declared);
    EXPECT_TRUE(avi->video[1].declared);
    EXPECT_GE(avi->video[0].frames, 30u);
    for (uint32_t i = 0; i < avi->entries; i++) {
        if (avi->index[i].tag[2] == 'd') {
            EXPECT_EQ(avi->index[i].flags, AVI_FLAG_KEY) << i;
        }
    }
    avi_close_file(avi);
}

// Recording started straight into parking (as after a stop from the menu)
// with time-lapse off: only event clips may be written, no continuous file.
TEST_F(RecordManager, ParkingWithoutTimeLapseOpensNoContinuousFile)
{
    ::testing::internal::CaptureStdout();
    ASSERT_EQ(init_recoding(), 1);
    get_system_config()->acc_state = 0;
    reset_system_mode();
    ASSERT_EQ(record_get_system_mode(), SYSTEM_MODE_PARKING);
    Producer producer(ring);
    producer.start();
    producer.advance(1000);
    send_record_ready();
    std::vector<int32_t> seen;
    const bool ready = wait_notices(seen, {MSG_UI_REC_READY, MSG_UI_SWITCH_PARK_CFM});
    producer.advance(3000);
    send_record_close();
    const bool closed = wait_for([] { return record_get_status() == 0; }, 15000);
    producer.stop();
    const std::string log = ::testing::internal::GetCapturedStdout();
    EXPECT_TRUE(ready && closed) << log;
    for (const char *folder : {"Timelapse", "Drive"})
        EXPECT_TRUE(list_folder(folder).empty()) << folder << ": " << list_folder(folder).front();
}

}  // namespace
