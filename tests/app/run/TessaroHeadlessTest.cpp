// The built program, started headless on a run file against simulated controllers, the way a
// script or a service starts it: a killed run is resumed after every device was stopped,
// SIGTERM in the middle of a run stops every flow and the program exits 0 within 6 s, and the
// rig's state reaches the broker named on the command line.

#include <gtest/gtest.h>

#include <QJsonDocument>
#include <QJsonObject>
#include <QProcess>
#include <QTemporaryDir>
#include <fstream>

#include "MqttBroker.h"
#include "QtEventLoopSupport.h"
#include "SimulatedPorts.h"
#include "sim/SimulatedMfc.h"

namespace tessaro {
namespace {

using namespace std::chrono_literals;
namespace fs = std::filesystem;

double SetpointCounts(sim::SimulatedInstrument& instrument) {
    double counts = -1;
    instrument.WithModel(
        [&](sim::InstrumentModel& model) { counts = static_cast<sim::SimulatedMfc&>(model).SetpointCounts(); });
    return counts;
}

class TessaroHeadlessTest : public ::testing::Test {
protected:
    fs::path Folder() const { return fs::path(folder_.path().toStdString()); }
    void Start(const std::vector<std::string>& arguments) {
        QStringList list;
        for (const std::string& argument : arguments) list << QString::fromStdString(argument);
        process_.start(TESSARO_PATH, list);
        ASSERT_TRUE(process_.waitForStarted(5000));
    }
    std::string Output() { return process_.readAllStandardOutput().toStdString(); }

    QTemporaryDir folder_;
    test::SimulatedPorts ports_;  // published for the child through XDG_RUNTIME_DIR
    QProcess process_;
};

// One rig's life as a service would live it, since every start of the built program costs
// real seconds of serial exchanges: a run publishing to a broker, killed mid-run; the next
// start stopping every device first and resuming the programs; SIGTERM ending that run.
TEST_F(TessaroHeadlessTest, KilledRunIsStoppedFirstAndResumedThenSigtermStopsEveryFlowAndExitsZero) {
    test::TBroker broker;
    ASSERT_TRUE(broker.Start());
    sim::SimulatedInstrument& carrier = ports_.AddMfc("sim-carrier");
    sim::SimulatedInstrument& dilution = ports_.AddMfc("sim-dilution", "100002");
    const fs::path runFile = Folder() / "run.json";
    std::ofstream(runFile) << R"({ "rig": "bench-1", "devices": [
        { "port": "sim-carrier", "kind": "flow controller", "name": "Carrier", "gas": "N2",
          "program": "0 40 Step\r\n30 40 Step" },
        { "port": "sim-dilution", "kind": "flow controller", "name": "Dilution", "gas": "N2",
          "program": "0 20 Step\r\n30 20 Step" } ] })";
    const std::vector<std::string> run = {"--run",
                                          runFile.string(),
                                          "--headless",
                                          "--data-folder",
                                          (Folder() / "data").string(),
                                          "--mqtt",
                                          "127.0.0.1:" + std::to_string(broker.Port()),
                                          "--rig",
                                          "r1"};
    auto bothAtProgram = [&] {
        return SetpointCounts(carrier) == 0.4 * 64000 && SetpointCounts(dilution) == 0.2 * 64000;
    };

    // The run publishes from before its programs start: their start is an event too.
    test::TSubscriber events(broker.Port(), "tessaro/r1/events");
    ASSERT_TRUE(test::ServeUntil([&] { return events.Connected(); }, 5s));
    Start(run);
    ASSERT_TRUE(test::ServeUntil(bothAtProgram, 30s)) << process_.readAllStandardError().toStdString();
    // A subscriber that comes later still reads the rig's retained status and device state.
    test::TSubscriber watcher(broker.Port(), "tessaro/#");
    ASSERT_TRUE(watcher.WaitFor("tessaro/r1/status", "online", 10s));
    const std::string stateTopic = "tessaro/r1/devices/sim-carrier/state";
    ASSERT_TRUE(test::ServeUntil(
        [&] {
            const QJsonObject state =
                QJsonDocument::fromJson(QByteArray::fromStdString(watcher.Last(stateTopic))).object();
            return state["planned_pct"].toDouble() == 40;
        },
        15s))
        << watcher.Last(stateTopic);
    EXPECT_EQ(QJsonDocument::fromJson(QByteArray::fromStdString(watcher.Last(stateTopic))).object()["name"], "Carrier");
    bool startPublished = false;
    for (const test::TReceived& message : events.Received())
        startPublished = startPublished || message.Payload.find("\"program started\"") != std::string::npos;
    EXPECT_TRUE(startPublished) << events.Last("tessaro/r1/events");

    // The state file is written when the programs start; the kill leaves it behind, and the
    // flows going on.
    process_.kill();
    ASSERT_TRUE(process_.waitForFinished(5000));
    ASSERT_TRUE(bothAtProgram());
    EXPECT_TRUE(test::ServeUntil([&] { return watcher.Last("tessaro/r1/status") == "offline"; }, 10s));

    const std::size_t carrierBefore = carrier.Received().size();
    const std::size_t dilutionBefore = dilution.Received().size();
    std::vector<std::string> resume = run;
    resume.push_back("--resume");
    Start(resume);
    ASSERT_TRUE(test::ServeUntil(
        [&] { return carrier.Received().size() > carrierBefore && dilution.Received().size() > dilutionBefore; }, 30s));
    EXPECT_EQ(carrier.Received()[carrierBefore], "A0") << "the first command after the restart is not the stop";
    EXPECT_EQ(dilution.Received()[dilutionBefore], "A0") << "the first command after the restart is not the stop";
    // Then the programs go on from where they were: 40 % and 20 % again.
    auto sentSince = [](sim::SimulatedInstrument& instrument, std::size_t before, const std::string& command) {
        const std::vector<std::string> received = instrument.Received();
        return std::find(received.begin() + static_cast<std::ptrdiff_t>(before), received.end(), command) !=
               received.end();
    };
    ASSERT_TRUE(test::ServeUntil(
        [&] { return sentSince(carrier, carrierBefore, "A25600") && sentSince(dilution, dilutionBefore, "A12800"); },
        30s))
        << process_.readAllStandardError().toStdString();
    EXPECT_TRUE(test::ServeUntil([&] { return watcher.Last("tessaro/r1/status") == "online"; }, 10s));

    const auto signalled = std::chrono::steady_clock::now();
    process_.terminate();
    ASSERT_TRUE(process_.waitForFinished(6000)) << "still running 6 s after SIGTERM";
    EXPECT_LT(std::chrono::steady_clock::now() - signalled, 6s);
    EXPECT_EQ(process_.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(process_.exitCode(), 0) << process_.readAllStandardError().toStdString();
    EXPECT_EQ(SetpointCounts(carrier), 0);
    EXPECT_EQ(SetpointCounts(dilution), 0);
    const std::string err = process_.readAllStandardError().toStdString();
    EXPECT_NE(err.find("Carrier"), std::string::npos) << err;
    const std::string out = Output();
    EXPECT_NE(out.find("counted as a hold"), std::string::npos) << out;
    EXPECT_NE(out.find("SIGTERM received"), std::string::npos) << out;
    EXPECT_NE(out.find("Every device confirmed its stop"), std::string::npos) << out;
    EXPECT_TRUE(test::ServeUntil([&] { return watcher.Last("tessaro/r1/status") == "offline"; }, 5s));
}

TEST_F(TessaroHeadlessTest, CommandLineOutcomes) {
    const struct {
        std::vector<std::string> Arguments;
        int ExitCode;
        std::string InOutput;
    } cases[] = {
        {{"--headless"}, 64, ""},
        {{"--help"}, 0, "--duration MIN"},
        {{"--list-gases"}, 0, "N2"},
        {{"--run", (Folder() / "absent.json").string(), "--headless", "--data-folder", (Folder() / "data").string()},
         65,
         ""},
    };
    for (const auto& c : cases) {
        Start(c.Arguments);
        ASSERT_TRUE(process_.waitForFinished(15000));
        EXPECT_EQ(process_.exitCode(), c.ExitCode) << testing::PrintToString(c.Arguments);
        EXPECT_NE(Output().find(c.InOutput), std::string::npos) << testing::PrintToString(c.Arguments);
    }
}

}  // namespace
}  // namespace tessaro
