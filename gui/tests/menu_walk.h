// The walk from the live view into the main menu and back, as a person
// taps it, on the whole system: the menu button stops recording behind
// the record-stop notice and the recorder confirms; the menu's "live"
// entry has recording started again and the live view back.  at(screen)
// runs on each screen reached ("live", "menu", "live_again").
#pragma once

#include <chrono>
#include <filesystem>
#include <functional>
#include <set>
#include <string>
#include <thread>

#include "board_session.h"

class MenuWalk : public BoardSession {
protected:
    static std::string run(const std::string &command)
    {
        std::string out;
        FILE *in = popen(command.c_str(), "r");
        char chunk[256];
        for (size_t n; in && (n = fread(chunk, 1, sizeof chunk, in)) > 0;)
            out.append(chunk, n);
        if (in)
            pclose(in);
        return out;
    }
    // Recording a while, then the whole system stopped: the newest
    // recording once the recorder has closed it (an open one is named
    // "DATE_TIME", a closed one "DATE-TIME").
    std::string recordAndStop()
    {
        std::this_thread::sleep_for(std::chrono::seconds(8));
        stopBoard();
        waitFor(
            [&] {
                for (const std::string &name : recordings())
                    if (name.size() > 8 && name[8] == '_')
                        return false;
                return true;
            },
            std::chrono::seconds(20));
        return newestRecording();
    }
    std::set<std::string> recordings()
    {
        std::set<std::string> names;
        std::error_code ec;
        for (const auto &entry : std::filesystem::directory_iterator(root + "/mnt/SD0/Drive", ec))
            names.insert(entry.path().filename().string());
        return names;
    }
    // The screen's window of that name is shown (a button may share the
    // name: the main menu's "system", the system menu's "display").
    bool shown(const std::string &window)
    {
        const std::string scene = control("scene");
        const size_t at = scene.find("{\"name\":\"" + window + "\",\"type\":\"child\"");
        return at != std::string::npos &&
               scene.substr(at, scene.find("\"widgets\"", at) - at).find("\"shown\":true") !=
                   std::string::npos;
    }

    // Taps until the window shows, or is hidden (a tap while an action
    // runs is dropped).
    bool tapUntilShown(const std::string &tap, const std::string &window, bool wanted = true)
    {
        return tapUntilDone(tap, [&] { return shown(window) == wanted; });
    }
    bool tapUntilHidden(const std::string &tap, const std::string &window)
    {
        return tapUntilShown(tap, window, false);
    }

    void walk(const std::function<void(const char *)> &at)
    {
        using std::chrono::seconds;
        ASSERT_NO_FATAL_FAILURE(waitForLiveView());
        at("live");
        const size_t readies = count(log(), "status \"ready\"");
        ASSERT_NO_FATAL_FAILURE(enterMenu());
        const std::set<std::string> before = recordings();
        at("menu");

        for (int attempt = 0; attempt < 5 && shown("menu"); ++attempt) {
            ASSERT_EQ(control("tap 400 345").rfind("OK", 0), 0u);  // "live"
            waitFor([&] { return !shown("menu"); }, seconds(10));
        }
        ASSERT_TRUE(waitFor([&] { return shown("live") && !shown("menu"); }, seconds(60))) << log();
        ASSERT_TRUE(waitFor([&] { return count(log(), "status \"ready\"") > readies; }, seconds(60)))
            << "recording starts again\n"
            << log();
        ASSERT_TRUE(newRecording(before)) << "a new recording on the card";
        at("live_again");
    }

    // From the live view into the main menu: the recorder has stopped and
    // the record-stop notice has come and gone.
    void enterMenu()
    {
        using std::chrono::seconds;
        const size_t stops = count(log(), "status \"stopcfm\"");
        // A tap while a queued action runs is dropped, as on the device.
        bool notice = false;
        for (int attempt = 0; attempt < 5 && !shown("menu"); ++attempt) {
            ASSERT_EQ(control("tap 720 440").rfind("OK", 0), 0u);
            waitFor(
                [&] {
                    notice = notice || control("scene").find("share/images/msgbox/record_stop.png") !=
                                           std::string::npos;
                    return shown("menu");
                },
                seconds(3), std::chrono::milliseconds(5));
        }
        ASSERT_TRUE(shown("menu")) << log();
        // The live view hides itself once the menu shows over it.
        EXPECT_TRUE(waitFor([&] { return !shown("live"); }, seconds(10))) << "the live view hides itself";
        ASSERT_TRUE(waitFor([&] { return count(log(), "status \"stopcfm\"") > stops; }, seconds(30)))
            << "the recorder confirms the stop\n"
            << log();
        EXPECT_TRUE(notice) << "the record-stop notice";
        ASSERT_TRUE(waitFor([&] { return control("scene").find("\"name\":\"msgbox\"") == std::string::npos; },
                            seconds(15)))
            << "the confirm closes the notice";
    }

    // A recording on the card within a minute that is not among before.
    bool newRecording(const std::set<std::string> &before)
    {
        return waitFor(
            [&] {
                for (const std::string &name : recordings())
                    if (!before.count(name))
                        return true;
                return false;
            },
            std::chrono::seconds(60));
    }
};
