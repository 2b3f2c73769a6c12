// A known device description for the configuration tests: the defaults
// take the model name and the cameras' resolutions from it.
#pragma once

#include <gtest/gtest.h>

#include <cstring>

#include "system/core/system.config.h"
#include "system/core/system.device.h"

constexpr char TEST_MODEL[] = "PXL7740_HD1HD1";
constexpr uint32_t TEST_FRONT_RESOLUTION = 0x00070004;  // low byte is the index
constexpr uint32_t TEST_REAR_RESOLUTION = 0x00080003;

class ConfigTest : public ::testing::Test {
protected:
    void SetUp() override
    {
        device_info_t *info = get_device_info();
        saved_info = *info;
        saved_channels = MAX_CAMERA_CHANNEL;
        memset(info->modelName, 0, sizeof info->modelName);
        memcpy(info->modelName, TEST_MODEL, sizeof TEST_MODEL);
        info->front.supportResolution0 = TEST_FRONT_RESOLUTION;
        info->rear.supportResolution0 = TEST_REAR_RESOLUTION;
        MAX_CAMERA_CHANNEL = 2;
        config_set_default();
    }

    void TearDown() override
    {
        *get_device_info() = saved_info;
        MAX_CAMERA_CHANNEL = saved_channels;
    }

    device_info_t saved_info{};
    uint8_t saved_channels = 0;
};
