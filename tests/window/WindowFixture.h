#pragma once
// A main window over fresh demo devices, with its data folder in a temporary directory and
// the operator messages collected.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <functional>
#include <initializer_list>
#include <memory>

#include "Form.h"
#include "MessageCapture.h"
#include "clock/Clock.h"

class QApplication;

namespace tessaro::test {

// Gas numbers of the gas table.
inline constexpr int kAir = 0;
inline constexpr int kNitrogen = 8;

// The real clock, moved ahead by the time a test skips: a pause of a worker ends as soon as
// enough time has passed or been skipped.
class TSkippingClock final : public TClock {
public:
    std::chrono::milliseconds Monotonic() const override;
    QDateTime LocalNow() const override;
    void Sleep(std::chrono::milliseconds duration, const std::atomic<bool>& interrupt) const override;
    using TClock::Sleep;
    void Skip(std::chrono::milliseconds step);

private:
    TSystemClock real_;
    std::atomic<long long> skipped_ms_{0};
};

class WindowFixture : public ::testing::Test {
protected:
    WindowFixture();
    ~WindowFixture() override;

    template <typename T>
    T* Child(const char* name) const {
        T* child = form->findChild<T*>(name);
        EXPECT_NE(child, nullptr) << name;
        return child;
    }

    QTreeWidgetItem* Row(const char* port) const;
    // Gives the row the focus (and the only selection), as a click does.
    void Focus(const char* port);
    // Selects exactly these rows; the focus goes to the last one.
    void SelectRows(std::initializer_list<const char*> ports);
    // Picks the gas of that number in the gas list.
    void ChooseGas(int gasID);
    void ClickApply();
    // Focus, gas, "Apply".
    void Configure(const char* port, int gasID);
    // Ticks the engine every 50 ms, as its timer would, until `done` holds or 5 s have
    // passed; whether it held. With the skipping clock, each tick skips 50 ms of program time
    // instead of waiting for them.
    bool TickEngineUntil(const std::function<bool()>& done);
    // From here on the program reads the skipping clock, so that waiting for the demo
    // devices' readings (one every 0.5 to 1 s of program time) costs no real seconds. Call it
    // before configuring a device.
    void UseSkippingClock();
    int StatusBarLeds() const;
    // The Configure tab with no device: nothing of a device shown before is left, and
    // nothing can be applied.
    void ExpectNoDeviceShown() const;
    TDeviceInfo Device(const char* port) const;

    QApplication& app;
    std::unique_ptr<TSkippingClock> skippingClock;
    std::unique_ptr<TScopedClock> skippingClockInstalled;
    QTemporaryDir folder;
    MessageCapture messages;
    std::unique_ptr<TGUIF> form;
};

}  // namespace tessaro::test
