// The lane departure detector on its own: a lanefind_t with its image, a
// settings record of the test's own, and the notices and publications it
// made collected instead of sent.
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "lanefind/lanefind.detector.h"

struct sent_t {
    int32_t mtype, id, value;
    bool operator==(const sent_t &o) const { return mtype == o.mtype && id == o.id && value == o.value; }
};

inline std::vector<sent_t> &sent()
{
    static std::vector<sent_t> list;
    return list;
}

inline int &publications()
{
    static int count;
    return count;
}

class Detector : public ::testing::Test {
protected:
    void SetUp() override
    {
        img = std::make_unique<lanefind_image_t>();
        config = sys_config_t{};
        sent().clear();
        publications() = 0;
        lanefind_init(&lf, img.get(), &config,
                      {[](const lane_info_t *) { ++publications(); },
                       [](int32_t mtype, int32_t id, int32_t value) {
                           sent().push_back({mtype, id, value});
                       }});
    }

    // ROI rows 130..220, tyre points 120 and 280, no offsets.
    void apply_axis(int top = 130, int bottom = 220, int left = 120, int right = 280)
    {
        config.ldws_top = top;
        config.ldws_bottom = bottom;
        config.ldws_left = left;
        config.ldws_right = right;
        config.ldws_offset_x = config.ldws_offset_y = 5;
        config.ldws_reaxis = 1;
        lanefind_reset_axis(&lf, true);
    }

    lane_info_t &info() { return lf.info; }

    std::unique_ptr<lanefind_image_t> img;
    sys_config_t config;
    lanefind_t lf;
};
