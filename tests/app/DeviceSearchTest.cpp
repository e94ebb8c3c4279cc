// The device search over simulated instruments on pseudo-terminals: what it finds, what it
// logs and in which order, how it refuses, and that found instruments can be run.

#include <gtest/gtest.h>

#include <QTemporaryDir>
#include <QTimer>
#include <algorithm>
#include <cerrno>
#include <cmath>
#include <cstring>
#include <filesystem>
#include <memory>

#include "MessageCapture.h"
#include "QtEventLoopSupport.h"
#include "RecordingOperationWindow.h"
#include "RecordingWindowPort.h"
#include "SimulatedPorts.h"
#include "discovery/BackgroundJobs.h"
#include "discovery/DeviceProbes.h"
#include "discovery/DeviceSearch.h"
#include "engine/DeviceSetup.h"
#include "engine/Engine.h"
#include "engine/EngineTimer.h"
#include "engine/Startup.h"
#include "mfc/AlicatMFCThread.h"
#include "protocol/PSD4Protocol.h"
#include "pump/PSD4_Interface.h"
#include "pump/PSD4_Thread.h"
#include "registry/Brinvale_DeviceInfo.h"
#include "sim/SimulatedTime.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

constexpr int kNitrogen = 8;
constexpr int kAir = 0;
constexpr int kArgon = 1;
constexpr int kWater = 1001;

// Returns up to count entries starting at index from, with the end clamped to the size: for 12
// texts, from 7 and count 3 give entries 7 to 9, while from 10 and count 5 give 10 and 11. The
// start must not pass the end, which is why callers assert the size first.
std::vector<std::string> Lines(const std::vector<std::string>& texts, std::size_t from, std::size_t count) {
    return {texts.begin() + static_cast<std::ptrdiff_t>(from),
            texts.begin() + static_cast<std::ptrdiff_t>(std::min(texts.size(), from + count))};
}

// The search's waits (probe time-outs, a pump's initialisation, worker pauses) run on
// simulated time unless a test asks for real time.
class DeviceSearchFixture : public ::testing::Test {
protected:
    // time_ is built in the initialiser list, before anything in the body, so the engine, its
    // timer and the search all wait on simulated time when it is on, and on real time when time_
    // is null. The engine's data folder is the temporary directory, so the search's saved log
    // lands in a folder removed with the fixture. The search is given the engine timer, and the
    // tests below see that timer stopped during the search and running again after it.
    explicit DeviceSearchFixture(bool simulatedTime)
        : time_(simulatedTime ? std::make_unique<sim::SimulatedTime>() : nullptr) {
        InitializeModules();
        TEngineSettings settings;
        settings.DataFolder = fs::path(folder_.path().toStdString());
        settings.ShutdownBound = 3s;
        engine_ = std::make_unique<TEngine>(window_, settings);
        timer_ = std::make_unique<TEngineTimer>(*engine_);
        search_ = std::make_unique<TDeviceSearch>(*engine_, window_, operations_, timer_.get());
    }
    // The engine timer stops before the worker threads are ended. The device list from
    // DevicesLocal() is emptied so that the next test starts with no devices. The members are then
    // destroyed in reverse order, with the search first and time_ last.
    ~DeviceSearchFixture() override {
        timer_->Stop();
        engine_->TerminateThreads();
        DevicesLocal().clear();
    }

    // The lister captures the list by value, so the search sees exactly these names in this order.
    // The result is the search's own answer, which is false when it refuses to run.
    bool Search(std::vector<std::string> ports) {
        search_->SetPortLister([ports] { return ports; });
        return search_->Searchdevices1Click();
    }
    // A miss is recorded as a test failure carrying the port name. The test goes on with whatever
    // entry FindDevice left in the default-constructed one.
    static TDeviceInfo Device(const std::string& port) {
        TDeviceInfo device;
        EXPECT_TRUE(FindDevice(port, device)) << port;
        return device;
    }
    // Matches a whole log entry exactly, not a part of one.
    bool LogHolds(const std::string& text) const {
        const std::vector<std::string> texts = window_.LogTexts();
        return std::ranges::find(texts, text) != texts.end();
    }

    std::unique_ptr<sim::SimulatedTime> time_;  // first in, last out: every wait runs on it
    // Declared before engine_ and search_, so the simulated instruments are destroyed only after
    // the search, the timer and the engine are gone.
    test::SimulatedPorts ports_;
    QTemporaryDir folder_;
    // Records what the engine and search show: log entries, window events, table clears and freed
    // LEDs.
    test::RecordingWindowPort window_;
    test::RecordingOperationWindow operations_;
    // Collects the messages shown to the operator. Most tests expect it to stay empty.
    MessageCapture messages_;
    // Held by pointer because each needs the settings and the objects before it. search_ uses both
    // engine_ and timer_.
    std::unique_ptr<TEngine> engine_;
    std::unique_ptr<TEngineTimer> timer_;
    std::unique_ptr<TDeviceSearch> search_;
};

class DeviceSearchTest : public DeviceSearchFixture {
protected:
    // Simulated time runs ahead of real time: the engine ticks more often than once a
    // second of real time, so that what the workers bring back is taken in without waiting.
    DeviceSearchTest() : DeviceSearchFixture(true) { timer_->TimerEngine().setInterval(20); }
};

// A search over pseudo-terminals in real time, as the operator runs it.
class DeviceSearchInRealTime : public DeviceSearchFixture {
protected:
    // time_ stays null here, so every wait, including the probes' time-outs, costs real seconds.
    DeviceSearchInRealTime() : DeviceSearchFixture(false) {}
};

TEST_F(DeviceSearchTest, FindsControllerAndPumpInPlaceOfTheDemoDevices) {
    // The returned instrument is kept so that the commands it received can be checked after the
    // search.
    sim::SimulatedInstrument& controller = ports_.AddMfc("sim-mfc1", "100001");
    // A pump with a quick plunger: the program's own waits are what this test runs through.
    sim::SimPumpConfig quickPump;
    // The serial number is what the search must report for the pump. The short InitSeconds and
    // high StartSpeed keep the simulated plunger from being what the test waits on.
    quickPump.SerialNumber = "12345678";
    quickPump.InitSeconds = 0.3;
    quickPump.StartSpeed = 20000;
    ports_.Add("sim-pump1", std::make_unique<sim::SimulatedPump>(quickPump));
    // The timer runs before the search, so that OnBegin can see whether the search stopped it.
    timer_->Start();
    bool timerStoppedWhileBusy = false;
    // Runs when the operation window begins, which is the moment the search should already have
    // stopped the timer.
    operations_.OnBegin = [&] { timerStoppedWhileBusy = !timer_->IsActive(); };
    // Cleared here so that its value after the search shows that the search set it again.
    engine_->DataHeaderPending = false;

    ASSERT_TRUE(Search({"sim-mfc1", "sim-pump1"}));

    EXPECT_TRUE(messages_.messages.empty());
    // The exact log, in order: the pump port is first probed for a controller and only then for a
    // pump, while the controller port needs the first probe only.
    EXPECT_EQ(window_.LogTexts(),
              (std::vector<std::string>{"Searching for Kestra and Lumora devices, this may take a while",
                                        "Found ports: sim-mfc1,sim-pump1", "Scanning port: sim-mfc1", "...for MFC",
                                        "Valid MFC found!!!", "Scanning port: sim-pump1", "...for MFC", "...for Pump",
                                        "Pump found!!!", "", "Finished searching devices", "",
                                        "Click found devices to configure them"}));
    ASSERT_EQ(DevicesLocal().size(), 2u);
    const TDeviceInfo mfc = Device("sim-mfc1");
    EXPECT_EQ(mfc.DevType, dtMFCA);
    EXPECT_EQ(mfc.Serial, "100001");
    // A found device starts out unconfigured, which shows as "Unknown" in the second column of its
    // row below.
    EXPECT_FALSE(mfc.IsConfigured());
    const TDeviceInfo pump = Device("sim-pump1");
    EXPECT_EQ(pump.DevType, dtPump);
    EXPECT_EQ(pump.Serial, "12345678");
    EXPECT_EQ(operations_.Rows, (std::vector<TDeviceRowTexts>{
                                    {"sim-mfc1", "Unknown", "Kestra", "MFC-A", "Kestra MFC-A"},
                                    {"sim-pump1", "Unknown", "Lumora", "Pump", "Lumora Pump"},
                                }));
    // Two serial-number queries, each with the CR the command carries and the one appended.
    EXPECT_EQ(controller.Received(), (std::vector<std::string>{"A??M5", "", "A??M5", ""}));

    // Exactly one operation, opened and closed once.
    EXPECT_EQ(operations_.Events, (std::vector<std::string>{"Begin Searching for devices", "End"}));
    EXPECT_TRUE(timerStoppedWhileBusy);
    // The search restarts the timer it stopped.
    EXPECT_TRUE(timer_->IsActive());
    EXPECT_TRUE(engine_->DataHeaderPending);
    // The graph is cleared before anything else the search does to the window.
    EXPECT_EQ(window_.Events.front(), "ClearGraph data");
    EXPECT_GE(window_.TableClears, 1);
    bool saved = false;
    // The saved log file's name ends with this suffix. Only the suffix is checked.
    for (const auto& entry : fs::directory_iterator(engine_->LogsFolder()))
        saved = saved || entry.path().filename().string().ends_with(" log SearchDevicesClick.txt");
    EXPECT_TRUE(saved);
}

// The real serial timing end to end; a controller only, as every port searched for a pump
// costs two controller time-outs of real seconds first.
TEST_F(DeviceSearchInRealTime, FindsAController) {
    sim::SimulatedInstrument& controller = ports_.AddMfc("sim-mfc1", "100001");
    // The simulated controller answers within the real probe time-out, so one port keeps this test
    // short.
    ASSERT_TRUE(Search({"sim-mfc1"}));

    EXPECT_TRUE(messages_.messages.empty());
    EXPECT_EQ(window_.LogTexts(),
              (std::vector<std::string>{"Searching for Kestra and Lumora devices, this may take a while",
                                        "Found ports: sim-mfc1", "Scanning port: sim-mfc1", "...for MFC",
                                        "Valid MFC found!!!", "", "Finished searching devices", "",
                                        "Click found devices to configure them"}));
    ASSERT_EQ(DevicesLocal().size(), 1u);
    EXPECT_EQ(Device("sim-mfc1").DevType, dtMFCA);
    EXPECT_EQ(Device("sim-mfc1").Serial, "100001");
    // The controller's commands are identical to those under simulated time, so real timing
    // changes nothing about what is sent.
    EXPECT_EQ(controller.Received(), (std::vector<std::string>{"A??M5", "", "A??M5", ""}));
}

// Probed at once, the silent first port ends last; its block still comes first. Both
// probes' reports follow its "No valid" line.
TEST_F(DeviceSearchTest, SilentPortIsReportedInPortOrderAndASecondSearchIsRefused) {
    ports_.AddSilent("port-a");
    ports_.AddMfc("port-b", "200002");
    std::vector<std::string> busyMessages;
    // busyMessages stays empty until the refusal's message has been captured. The nested search is
    // therefore tried on the first progress report and not on later ones.
    operations_.OnProgress = [&] {
        if (!busyMessages.empty()) return;
        // A search started while one is running must be refused at once.
        EXPECT_FALSE(search_->Searchdevices1Click());
        busyMessages = messages_.messages;
    };

    ASSERT_TRUE(Search({"port-a", "port-b"}));

    EXPECT_EQ(busyMessages, std::vector<std::string>{kOperationBusyMessage});
    const std::vector<std::string> texts = window_.LogTexts();
    // Indexing up to entry 11 below needs at least 12 entries.
    ASSERT_GE(texts.size(), 12u);
    // Entries 0 and 1 are the opening line and the port list. Entries 2 to 5 are port-a's block,
    // even though its probes finish last.
    EXPECT_EQ(Lines(texts, 2, 4), (std::vector<std::string>{"Scanning port: port-a", "...for MFC", "...for Pump",
                                                            "No valid MFC or Pump on port"}));
    // Log keeps the raw entry, with its CR-LF lines. Entry 6, right after the "No valid" line,
    // holds both probes' reports for port-a.
    const std::string& details = window_.Log[6];
    EXPECT_NE(details.find("\r\n  Details for MFC search\r\n    Query port:port-a\r\n    => Failed to communicate\r\n"
                           "\r\n  Details for Pump search\r\n    Query port:port-a\r\n    => No pump on port\r\n"),
              std::string::npos)
        << details;
    // port-b's block follows at entries 7 to 9, and one controller probe sufficed there.
    EXPECT_EQ(Lines(texts, 7, 3),
              (std::vector<std::string>{"Scanning port: port-b", "...for MFC", "Valid MFC found!!!"}));
    ASSERT_EQ(DevicesLocal().size(), 1u);
    EXPECT_EQ(Device("port-b").Serial, "200002");
    EXPECT_EQ(operations_.Rows.size(), 1u);
    EXPECT_EQ(operations_.Rows[0][1], "Unknown");

    // Removes the hook so that the second search runs without a nested attempt.
    operations_.OnProgress = nullptr;
    messages_.messages.clear();
    const std::size_t logged = window_.Log.size();
    // A second full search is refused with its own message. It adds no log entry and leaves the
    // one found device in place.
    EXPECT_FALSE(Search({"port-b"}));
    EXPECT_EQ(messages_.messages, std::vector<std::string>{kResearchNotSupported});
    EXPECT_EQ(window_.Log.size(), logged);
    EXPECT_EQ(DevicesLocal().size(), 1u);
}

TEST_F(DeviceSearchTest, NamesThatAreNotPlainDeviceNamesAreNeverProbed) {
    ports_.AddMfc("sim-mfc1");
    // A relative path, a name with a slash and an empty name are each logged and skipped. The
    // plain name among them is still probed and found.
    ASSERT_TRUE(Search({"../tessaro-sim/sim-mfc1", "pts/0", "", "sim-mfc1"}));
    EXPECT_TRUE(LogHolds("Port name \"../tessaro-sim/sim-mfc1\" is not a device name: not probed"));
    EXPECT_TRUE(LogHolds("Port name \"pts/0\" is not a device name: not probed"));
    EXPECT_TRUE(LogHolds("Port name \"\" is not a device name: not probed"));
    ASSERT_EQ(DevicesLocal().size(), 1u);
    EXPECT_EQ(DevicesLocal()[0].COMPort, "sim-mfc1");

    // Any separator, or a name that is exactly "." or "..", makes a name not plain. A name that
    // merely starts with dots, such as "..x", is plain.
    for (const char* name : {"..", ".", "a/b", "a\\b", "../x"}) EXPECT_FALSE(IsPlainPortName(name)) << name;
    for (const char* name : {"ttyUSB0", "sim-pump1", "COM3", "..x"}) EXPECT_TRUE(IsPlainPortName(name)) << name;
}

TEST_F(DeviceSearchTest, ConfiguredDemoDevicesAreEndedBeforeTheyLeave) {
    // The lambda is called in place to build the entry, and configuring it makes COMX a configured
    // demo device before the search.
    ASSERT_TRUE(engine_->ApplyConfiguration("COMX", [] {
        TConfigurationEntry entry;
        entry.NameRole = "Demo";
        entry.FluidID = kNitrogen;
        entry.UnitName = "g/min";
        entry.UnitIsGrams = true;
        return entry;
    }()));
    ASSERT_TRUE(Device("COMX").IsConfigured());
    // An empty port list still runs the search. It removes the configured demo device and frees
    // its one LED.
    ASSERT_TRUE(Search({}));
    EXPECT_TRUE(DevicesLocal().empty());
    EXPECT_TRUE(operations_.Rows.empty());
    EXPECT_EQ(window_.FreedLeds.size(), 1u);
    // With no ports, the port list line ends right after the colon and space.
    EXPECT_TRUE(LogHolds("Found ports: "));
}

TEST_F(DeviceSearchTest, ProbeReportsTellWhatAnsweredWithTheirExactTexts) {
    ports_.AddMfc("sim-mfc1", "100001");
    ports_.AddPump("sim-pump0", "0");

    std::string details;
    TDeviceInfo entry;
    ASSERT_TRUE(ProbeMfc("sim-mfc1", details, entry));
    // rfind from position 0 can only match at 0, so this checks that the report starts with the
    // text. The report is checked up to "Duration: 00:" because the time after it varies.
    EXPECT_EQ(details.rfind("\r\n  Details for MFC search\r\n    Query port:sim-mfc1\r\n"
                            "    Port sim-mfc1 was opened, command sent\r\n"
                            "    Response  : *A M05 Serial Number 100001*\r\n    Status    : \rDuration: 00:",
                            0),
              0u)
        << details;
    // The verdict closes the report.
    EXPECT_TRUE(details.ends_with("\r\n    => *** MFC found ***\r\n")) << details;
    EXPECT_EQ(entry.Serial, "100001");

    details.clear();
    ASSERT_TRUE(ProbePump("sim-pump0", details, entry));
    // The pump report has no varying part, so it is compared whole.
    EXPECT_EQ(details,
              "\r\n  Details for Pump search\r\n    Query port:sim-pump0\r\n    => Pump found:Lumora Pump\r\n"
              "    => Pump serial:0\r\n");
    EXPECT_EQ(entry.DevType, dtPump);
    EXPECT_EQ(entry.Serial, "0");

    details.clear();
    // A controller port fails the pump probe, and its report ends with that verdict.
    EXPECT_FALSE(ProbePump("sim-mfc1", details, entry));
    EXPECT_TRUE(details.ends_with("    Query port:sim-mfc1\r\n    => No pump on port\r\n")) << details;
}

// An instrument that answers every command with the same bytes.
class FixedAnswer : public sim::InstrumentModel {
public:
    // Answer ignores the command and the time and always returns the reply, so such a port is
    // never silent.
    explicit FixedAnswer(std::string reply) : reply_(std::move(reply)) {}
    std::optional<std::string> Answer(std::string_view, double) override { return reply_; }
    std::string Describe() const override { return "fixed answer"; }

private:
    std::string reply_;
};

// Only a line from unit A is a flow controller. Noise, another unit's line or a line with
// a control character inside is reported as "no flow controller" with the reply printable,
// and the port goes on to the pump probe.
TEST_F(DeviceSearchTest, PortAnsweringAnythingButAControllerLineIsNoFlowController) {
    // The Garbage fault makes the controller answer with noise.
    ports_.AddMfc("noise").SetFault(sim::SimFault::Garbage);
    ports_.Add("other-unit", std::make_unique<FixedAnswer>("B M05 Serial Number 100001\r"));
    // The terminating NUL is dropped through sizeof minus one. The string is built from the
    // pointer and that length so the NUL inside is kept, whereas building it from the pointer
    // alone would stop there.
    constexpr char kNulInside[] = "A M05 Serial\0Number 100001\r";
    ports_.Add("nul-inside", std::make_unique<FixedAnswer>(std::string(kNulInside, sizeof kNulInside - 1)));
    // Unit A, but with no blank between the unit letter and M05.
    ports_.Add("no-blank", std::make_unique<FixedAnswer>("AM05 Serial Number 100001\r"));

    ASSERT_TRUE(Search({"noise", "other-unit", "nul-inside", "no-blank"}));

    EXPECT_TRUE(DevicesLocal().empty());
    EXPECT_TRUE(operations_.Rows.empty());
    const std::vector<std::string> texts = window_.LogTexts();
    // Each of the four ports ends in the pump probe as well and is reported as having no device.
    EXPECT_EQ(std::ranges::count(texts, std::string("No valid MFC or Pump on port")), 4);
    std::string log;
    for (const std::string& text : texts) log += text + "\n";
    std::size_t verdicts = 0;
    // Counts every occurrence of the verdict. The search restarts one character past each match.
    for (auto at = log.find("    => no flow controller\r\n"); at != std::string::npos;
         at = log.find("    => no flow controller\r\n", at + 1))
        ++verdicts;
    EXPECT_EQ(verdicts, 4u) << log;
    EXPECT_NE(log.find("    Response  : *B M05 Serial Number 100001*\r\n"), std::string::npos) << log;
    // The NUL inside the reply is printed as <00>.
    EXPECT_NE(log.find("    Response  : *A M05 Serial<00>Number 100001*\r\n"), std::string::npos) << log;
    // Each shown reply, from "Response  : *" up to its closing "*", must be printable ASCII from
    // 0x20 to 0x7E.
    for (auto at = log.find("Response  : *"); at != std::string::npos; at = log.find("Response  : *", at + 1)) {
        const std::string shown = log.substr(at, log.find("*\r\n", at) - at);
        EXPECT_TRUE(std::ranges::all_of(shown, [](char c) { return c >= 0x20 && c < 0x7F; })) << shown;
    }
}

TEST(DeviceRows, SortByNameOrRoleThenDeviceIgnoringCase) {
    std::vector<TDeviceRowTexts> rows = {{"p1", "Unknown", "Lumora", "Pump", "humidifier"},
                                         {"p2", "Unknown", "Kestra", "MFC-B", "Kestra MFC"},
                                         {"p3", "Unknown", "Kestra", "mfc-a", "kestra mfc"},
                                         {"p4", "Unknown", "Kestra", "MFC-C", "Anode"}};
    // The rows are compared on the last column ignoring case, with ties broken on the fourth.
    // "Anode" comes before "humidifier", which comes before the two "kestra mfc" rows, and those
    // two order as "mfc-a" then "MFC-B". That gives p4, p1, p3, p2.
    SortDeviceRows(rows);
    std::vector<std::string> order;
    for (const TDeviceRowTexts& row : rows) order.push_back(row[0]);
    EXPECT_EQ(order, (std::vector<std::string>{"p4", "p1", "p3", "p2"}));
}

// A port the system refuses to open is named in the log with the system's own reason, after
// the probes' reports.
TEST_F(DeviceSearchTest, RefusedPortIsLoggedWithTheSystemsReason) {
    // No such device exists, so opening it fails with ENOENT.
    ASSERT_TRUE(Search({"tessaro-no-such-port"}));
    const std::vector<std::string> texts = window_.LogTexts();
    const auto refusal = std::ranges::find_if(texts, [](const std::string& text) {
        return text.starts_with("Port tessaro-no-such-port could not be opened: ");
    });
    ASSERT_NE(refusal, texts.end());
    // The line ends with the port name and the system's text for ENOENT.
    EXPECT_TRUE(refusal->ends_with(std::string("tessaro-no-such-port: ") + std::strerror(ENOENT))) << *refusal;
    // The "No valid" line must appear before the refusal line.
    EXPECT_NE(std::ranges::find(texts.begin(), refusal, std::string("No valid MFC or Pump on port")), refusal);
}

TEST(PermissionAdvice, NamesTheOwningGroupOnlyForAPermissionRefusal) {
    // The second argument is the system's refusal text, and here it carries the text for EACCES.
    const std::vector<std::string> advice =
        PermissionAdvice("ttyUSB0", "/dev/ttyUSB0: " + std::string(std::strerror(EACCES)), "dialout");
    ASSERT_EQ(advice.size(), 2u);
    EXPECT_EQ(advice[0], "Port ttyUSB0 may be used only by members of the group \"dialout\".");
    EXPECT_NE(advice[1].find("sudo usermod -aG dialout $USER"), std::string::npos);
    // Any other reason gives no advice at all.
    EXPECT_TRUE(PermissionAdvice("ttyUSB0", "/dev/ttyUSB0: held by another exchange", "dialout").empty());
}

// A pump found earlier that no longer answers when it is configured gets no worker, and the
// operator is told which port and why instead of a row that silently stays "Unknown".
TEST_F(DeviceSearchTest, PumpThatDoesNotAnswerWhenConfiguredIsReportedWithItsPortAndTheReason) {
    sim::SimulatedInstrument& pump = ports_.AddPump("sim-pump1");
    ASSERT_TRUE(Search({"sim-pump1"}));
    // Found while it answered, then silenced before being configured.
    pump.SetFault(sim::SimFault::Silent);
    TConfigurationEntry entry;
    entry.NameRole = "Humidifier";
    entry.FluidID = kWater;
    entry.SyringeSize_µL = 12500;
    // The result is not asserted. What the operator sees is checked instead.
    engine_->ApplyConfiguration("sim-pump1", entry);

    EXPECT_FALSE(Device("sim-pump1").IsConfigured());
    // The row still shows "Unknown" because the configuration did not take.
    EXPECT_EQ(ShownDeviceListRow(Device("sim-pump1"))[1], "Unknown");
    ASSERT_EQ(messages_.messages.size(), 1u);
    EXPECT_EQ(messages_.messages[0],
              "The pump on sim-pump1 does not answer: Timeout while waiting for response, exiting.");
}

// The simulated pump's own view: is it running a program now?
bool PumpRuns(sim::SimulatedInstrument& pump) {
    // The time is read before taking the model, and the model is asked whether it is busy at that
    // moment.
    const double now = sim::SimulatedInstrument::Now();
    bool busy = false;
    // Only a SimulatedPump may be given. The static_cast does not check the model's type.
    pump.WithModel([&](sim::InstrumentModel& model) { busy = static_cast<sim::SimulatedPump&>(model).Busy(now); });
    return busy;
}

// Leaves the pump dosing an endless program, as a session that ended without stopping it.
void StartDosing(const std::string& port) {
    // The helper's own driver connects, initialises and waits, so the search under test is not
    // involved in starting the program.
    TPSD4 pump;
    // An ASSERT in this void helper only leaves the helper, so callers assert PumpRuns afterwards.
    ASSERT_TRUE(pump.Connect(port));
    pump.Initialize(std::string(kPumpInitialise));
    // The pump must be free of its initialisation before it takes the program.
    ASSERT_TRUE(pump.WaitUntilFree(15));
    TSerialResponse response;
    ASSERT_TRUE(pump.SendCommand("gIV6000A24000OV451A0GR", response, true));
}

// A pump still dosing answers its signature busy. It is a pump all the same: the search
// finds it and "Apply" configures it, each stopping the leftover program first and saying so.
TEST_F(DeviceSearchTest, PumpStillDosingFromAnEarlierSessionIsFoundConfiguredAndStopped) {
    sim::SimulatedInstrument& pump = ports_.AddPump("sim-pump1", "12345678");
    StartDosing("sim-pump1");
    // The search is only meaningful if the pump is dosing when it starts.
    ASSERT_TRUE(PumpRuns(pump));
    ASSERT_TRUE(Search({"sim-pump1"}));
    EXPECT_EQ(Device("sim-pump1").Serial, "12345678");
    // The search stopped the leftover program.
    EXPECT_FALSE(PumpRuns(pump));

    StartDosing("sim-pump1");
    ASSERT_TRUE(PumpRuns(pump));
    // Cleared so that Received holds only what configuration sends.
    pump.ClearReceived();
    TConfigurationEntry entry;
    entry.NameRole = "Humidifier";
    entry.FluidID = kWater;
    entry.SyringeSize_µL = 12500;
    ASSERT_TRUE(engine_->ApplyConfiguration("sim-pump1", entry));

    EXPECT_TRUE(messages_.messages.empty()) << messages_.messages.front();
    EXPECT_TRUE(Device("sim-pump1").IsConfigured());
    EXPECT_TRUE(LogHolds("The pump on sim-pump1 was still running a program: stopped it (TR)"));
    const std::vector<std::string> sent = pump.Received();
    ASSERT_GE(sent.size(), 3u);
    // Apply's first three commands come in this order, and the second is the TR that the log line
    // names.
    EXPECT_EQ(Lines(sent, 0, 3), (std::vector<std::string>{"/1?22", "/1TR", "/1ZN1R"}));
    EXPECT_FALSE(PumpRuns(pump));
}

// Found instruments are configured and run like any other: a segment program on the first
// controller, a direct setpoint on the second and on the pump.
TEST_F(DeviceSearchTest, FoundInstrumentsCanBeConfiguredAndFollowTheirSetpoints) {
    sim::SimulatedInstrument& nitrogen = ports_.AddMfc("sim-mfc1", "100001", kNitrogen, 1.0);
    sim::SimulatedInstrument& air = ports_.AddMfc("sim-mfc2", "100002", kAir, 5.0);
    sim::SimulatedInstrument& pump = ports_.AddPump("sim-pump1");
    ASSERT_TRUE(Search({"sim-mfc1", "sim-mfc2", "sim-pump1"}));
    ASSERT_EQ(DevicesLocal().size(), 3u);
    // The second controller found is typed dtMFCB.
    EXPECT_EQ(Device("sim-mfc2").DevType, dtMFCB);

    // The same entry is used for the controllers and the pump, and carries a syringe size for the
    // pump.
    const auto grams = [](std::int32_t fluid) {
        TConfigurationEntry entry;
        entry.NameRole = "Found";
        entry.FluidID = fluid;
        entry.UnitName = "g/min";
        entry.UnitIsGrams = true;
        entry.SyringeSize_µL = 12500;
        entry.FluidTemperatureC = 20;
        return entry;
    };
    ASSERT_TRUE(engine_->ApplyConfiguration("sim-mfc1", grams(kNitrogen)));
    ASSERT_TRUE(engine_->ApplyConfiguration("sim-mfc2", grams(kAir)));
    ASSERT_TRUE(engine_->ApplyConfiguration("sim-pump1", grams(kWater)));
    EXPECT_TRUE(messages_.messages.empty()) << messages_.messages.front();

    TDeviceInfo first = Device("sim-mfc1");
    // The program holds 40 from time 0 to 60, and the nitrogen controller is expected at 0.4 of
    // 64000, which is 25600 counts.
    first.SegmentProgram = "0 40 Step\r\n60 40 Step";
    // Device returns a copy, so the program takes effect only once it is stored back.
    ASSERT_TRUE(StoreDevice(first));
    engine_->ButtonSegmentProgramStartClick({"sim-mfc1"});
    // A direct value of 25 is expected to set the air controller to 0.25 of 64000, which is 16000
    // counts.
    engine_->RtDoubleEditDirectControlDesiredFlowValueChanged("sim-mfc2", 25);
    engine_->RtDoubleEditDirectControlDesiredFlowValueChanged("sim-pump1", 10);
    engine_->ButtonApplyFlowClick({"sim-mfc2", "sim-pump1"});
    // Started only after the commands, so the engine's ticks carry them to the workers.
    timer_->Start();

    const auto setpointCounts = [](sim::SimulatedInstrument& instrument) {
        double counts = -1;
        instrument.WithModel(
            [&](sim::InstrumentModel& model) { counts = static_cast<sim::SimulatedMfc&>(model).SetpointCounts(); });
        return counts;
    };
    const auto fullScale_gpm = [](sim::SimulatedInstrument& instrument) {
        double value = 0;
        instrument.WithModel(
            [&](sim::InstrumentModel& model) { value = static_cast<sim::SimulatedMfc&>(model).FullScale_gpm(); });
        return value;
    };
    const auto follows = [&](const std::string& port, double expected_gpm) {
        // Passes within 2 percent of the expected flow. For an expected 0.4 of a 1.0 full scale,
        // readings between 0.392 and 0.408 pass.
        return std::abs(Device(port).FlowUnitUser.GasFlowValue - expected_gpm) < 0.02 * expected_gpm;
    };
    // Both setpoints must have arrived and both shown flows must follow them. The failure text
    // prints the two shown flows.
    ASSERT_TRUE(test::ServeUntil([&] {
        return setpointCounts(nitrogen) == 0.4 * 64000 && setpointCounts(air) == 0.25 * 64000 &&
               follows("sim-mfc1", 0.4 * fullScale_gpm(nitrogen)) && follows("sim-mfc2", 0.25 * fullScale_gpm(air));
    })) << Device("sim-mfc1").FlowUnitUser.GasFlowValue
        << " " << Device("sim-mfc2").FlowUnitUser.GasFlowValue;

    // The command the pump worker holds must turn up inside some line the simulated pump received.
    const std::string wanted = Device("sim-pump1").ThreadPump->GUIOut.Command;
    ASSERT_FALSE(wanted.empty());
    EXPECT_TRUE(test::ServeUntil([&] {
        const std::vector<std::string> received = pump.Received();
        return std::ranges::any_of(received,
                                   [&](const std::string& line) { return line.find(wanted) != std::string::npos; });
    })) << wanted;
}

// A found controller's full scale is what it reports for the gas it is set to: unknown from
// the search until then, and again from a change of gas until it reports the new gas's.
TEST_F(DeviceSearchTest, AFoundControllersFullScaleIsUnknownUntilItReportsItForItsGas) {
    sim::SimulatedInstrument& controller = ports_.AddMfc("sim-mfc1", "100001", kNitrogen, 1.0);
    ASSERT_TRUE(Search({"sim-mfc1"}));
    // The search alone does not make the full scale known.
    EXPECT_FALSE(Device("sim-mfc1").FullScaleKnown());
    const auto grams = [](std::int32_t gas) {
        TConfigurationEntry entry;
        entry.NameRole = "Anode";
        entry.FluidID = gas;
        entry.UnitName = "g/min";
        entry.UnitIsGrams = true;
        entry.SyringeSize_µL = 12500;
        return entry;
    };
    const auto reported_gpm = [&] {
        double value = 0;
        controller.WithModel(
            [&](sim::InstrumentModel& model) { value = static_cast<sim::SimulatedMfc&>(model).FullScale_gpm(); });
        return value;
    };
    // The controller answers its full-scale query with four decimals.
    const auto holdsReported = [&] {
        const std::optional<double> fullScale = Device("sim-mfc1").FullScale_gpm();
        return fullScale && std::abs(*fullScale - reported_gpm()) < 1e-4;
    };

    ASSERT_TRUE(engine_->ApplyConfiguration("sim-mfc1", grams(kNitrogen)));
    // Before the controller reports, there is no maximum flow and the segment result reads
    // "unknown g/min".
    std::optional<TFlowDisplays> shown = engine_->FlowDisplays("sim-mfc1", 80, 50);
    ASSERT_TRUE(shown);
    EXPECT_FALSE(shown->MaxFlow);
    EXPECT_EQ(shown->SegmentResult, "unknown g/min");
    timer_->Start();
    // Ticks until the device holds the full scale the controller reports.
    ASSERT_TRUE(test::ServeUntil(holdsReported));
    shown = engine_->FlowDisplays("sim-mfc1", 80, 50);
    ASSERT_TRUE(shown && shown->MaxFlow);
    EXPECT_NEAR(*shown->MaxFlow, reported_gpm(), 1e-4);
    // Once the full scale is known, the first legend entry no longer says "unknown".
    EXPECT_EQ(engine_->ChartLegend().at(0).Planned.find("unknown"), std::string::npos);

    // Argon's full scale in g/min is another: nitrogen's no longer holds.
    const double nitrogen_gpm = reported_gpm();
    ASSERT_TRUE(engine_->ApplyConfiguration("sim-mfc1", grams(kArgon)));
    // A change of gas makes the full scale unknown again at once.
    EXPECT_FALSE(Device("sim-mfc1").FullScaleKnown());
    // Requiring a value different from nitrogen's keeps the wait from passing before the
    // controller reports argon's.
    ASSERT_TRUE(test::ServeUntil([&] { return reported_gpm() != nitrogen_gpm && holdsReported(); }));
    timer_->Stop();
}

}  // namespace
}  // namespace tessaro
