// The whole board from reset, as its user sees it: the banner, a report line
// every second, and the motor started, sped up, slowed, reversed and stopped
// from the joystick, with the firmware's state checked against each line.
#include "MotorBoard.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <sstream>

namespace {

using Key = sim::Joystick::Key;
using fixture::kBounce;
constexpr size_t kBannerLines = 9;   // the empty start, seven banner lines, the header

struct Snapshot {
    double time;
    uint32_t rpm, mv;
    uint32_t enable, direction;
    double trueRpm;
};

struct Sample {
    double time;
    uint32_t rpm, sp, ramping;
    double trueRpm;
};

struct ReportLine {
    uint32_t rpm, mv;
    std::string active, direction;
};

ReportLine parse(const std::string& line)
{
    std::istringstream in(line);
    ReportLine r{};
    in >> r.rpm >> r.mv >> r.active >> r.direction;
    return r;
}

class Demo : public ::testing::Test {
protected:
    // Runs to `until`, sampling every 10 ms and taking the record's state as
    // each report starts.
    void runTo(double until)
    {
        while (board.seconds() < until - 1e-9) {
            double step = std::min(0.01, until - board.seconds());
            sim::Stop stop = board.runUntilAny({"vCOMMS_send"}, step);
            ASSERT_TRUE(stop.reason == sim::Stop::Symbol || stop.reason == sim::Stop::Time) << stop.text;
            // A step may end with the report's call next: run on, it would step past it.
            // Part-way through its first instruction, it was stopped at and taken already.
            bool next = board.pc() == board.address("vCOMMS_send") && !board.core().waiting();
            if (stop.reason == sim::Stop::Symbol || next)
                reports.push_back({board.seconds(), field("RPM"), field("mv"), field("Enable"), field("Direction"),
                                   board.motor().speedRpm()});
            else
                samples.push_back({board.seconds(), field("RPM"), field("sp"), field("RampingUp"),
                                   board.motor().speedRpm()});
        }
    }

    void tap(Key key, double at)
    {
        runTo(at);
        board.joystick().press(key, kBounce);
        runTo(at + 0.1);
        board.joystick().release(key, kBounce);
    }

    uint32_t field(const char* name) { return fixture::motor(board, name); }

    // Mean of the firmware's reading over the last `seconds`.
    double meanRpm(double seconds) const
    {
        double sum = 0;
        int n = 0;
        for (const Sample& s : samples)
            if (s.time >= board.seconds() - seconds) {
                sum += s.rpm;
                ++n;
            }
        return n ? sum / n : 0;
    }

    sim::Board board{ROTORFW_ELF};
    std::vector<Snapshot> reports;
    std::vector<Sample> samples;
};

TEST_F(Demo, FromResetThroughStartSpeedChangesReverseAndStop)
{
    ASSERT_EQ(board.runUntil("UARTInit", 30).reason, sim::Stop::Symbol);
    double uartSetUp = board.seconds();
    ASSERT_EQ(board.runUntil("vCOMMS_sendBanner", 10).reason, sim::Stop::Symbol);
    const double t0 = board.seconds();
    runTo(t0 + 0.5);
    ASSERT_FALSE(reports.empty()) << "the first pass of the loop reports at once";
    const auto& bytes = board.serial().bytes();
    double bannerStart = double(bytes.front().start) / sim::Clock::kTicksPerSecond;
    // 5000 ticks; the first may come at once after the wait starts.
    EXPECT_GE(bannerStart - uartSetUp, 4.999) << "the banner waits 5 s after the UART set-up";
    std::vector<std::string> lines = board.serial().lines();
    ASSERT_GE(lines.size(), kBannerLines + 1);
    EXPECT_EQ(board.serial().text().rfind("\n\r/****", 0), 0u) << "nothing before the banner";
    EXPECT_EQ(lines[kBannerLines - 1], "RPM\tMV\tActive\tDirection") << "the banner and the header come first";
    tap(Key::Centre, t0 + 1.0);
    runTo(t0 + 27.0);
    double steadyError = meanRpm(2.0) - 3000;
    EXPECT_NEAR(steadyError, 0, 60) << "settled at the set-point";

    tap(Key::Up, t0 + 27.0);
    tap(Key::Up, t0 + 27.3);
    runTo(t0 + 37.0);
    EXPECT_EQ(field("sp"), 3100u) << "two 50 rpm steps";
    EXPECT_NEAR(meanRpm(1.0), 3100, 93);

    tap(Key::Down, t0 + 37.0);
    tap(Key::Down, t0 + 37.3);
    tap(Key::Down, t0 + 37.6);
    runTo(t0 + 45.0);
    EXPECT_EQ(field("sp"), 2950u);
    EXPECT_NEAR(meanRpm(1.0), 2950, 89);

    ASSERT_GT(board.motor().speedRpm(), 2800) << "turning CW";
    tap(Key::Right, t0 + 45.0);
    runTo(t0 + 60.0);
    EXPECT_EQ(field("Direction"), 0u);
    EXPECT_LT(board.motor().speedRpm(), -2800) << "turning CCW";
    EXPECT_NEAR(meanRpm(1.0), 2950, 89);

    tap(Key::Centre, t0 + 60.0);
    runTo(t0 + 60.101);
    EXPECT_EQ(field("Enable"), 0u);
    EXPECT_EQ(fixture::gates(board), (std::array<uint32_t, 6>{0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF, 0xFFFF}))
        << "the bridge is off at once";
    runTo(t0 + 62.0);

    // Every report line against the record as the report began, and the motor.
    lines = board.serial().lines();
    ASSERT_GE(lines.size(), kBannerLines + 60);
    for (size_t i = kBannerLines; i < lines.size() && i - kBannerLines < reports.size(); ++i) {
        const Snapshot& s = reports[i - kBannerLines];
        SCOPED_TRACE("report at " + std::to_string(s.time - t0) + " s: " + lines[i]);
        ReportLine r = parse(lines[i]);
        EXPECT_EQ(r.active, s.enable ? "Enabled" : "Disabled");
        EXPECT_EQ(r.direction, s.direction ? "CW" : "CCW");
        EXPECT_NEAR(r.rpm, s.rpm, std::max(30.0, 0.02 * s.rpm));
        EXPECT_NEAR(r.mv, s.mv, 60);
        if (s.enable && s.rpm > 500) {
            // The reading is the last Hall period's: where the speed changes fast (a
            // reversal turns it round in 20 ms), it lies between the true speed at
            // the 10 ms sample before and at the report.
            auto before = std::find_if(samples.rbegin(), samples.rend(), [&](const Sample& x) { return x.time <= s.time; });
            double was = before == samples.rend() ? s.trueRpm : before->trueRpm;
            double tolerance = std::max(60.0, 0.05 * r.rpm);
            EXPECT_GE(r.rpm, std::min(std::fabs(was), std::fabs(s.trueRpm)) - tolerance) << "the motor's true speed";
            EXPECT_LE(r.rpm, std::max(std::fabs(was), std::fabs(s.trueRpm)) + tolerance) << "the motor's true speed";
        }
    }
    // A report every second: never sooner, and later only by the tasks before it in its pass.
    for (size_t i = 1; i < reports.size(); ++i) {
        EXPECT_GE(reports[i].time - reports[i - 1].time, 0.999);
        EXPECT_LE(reports[i].time - reports[i - 1].time, 1.030);
    }

    EXPECT_TRUE(board.bridge().shootThroughs().empty());
    EXPECT_EQ(board.diagnostics().count(sim::ReportKind::Fault), 0u);
    EXPECT_EQ(board.diagnostics().count(sim::ReportKind::DefaultHandler), 0u);
    for (const sim::Report& r : board.diagnostics().reports())
        ADD_FAILURE() << "the board reports: " << r.text;

    // The start-up figures: from the press to the hand-over, and the settling.
    double press = t0 + 1.0, handover = 0, peak = 0, settled = press;
    for (const Sample& s : samples) {
        if (s.time > t0 + 27.0)
            break;
        if (!handover && s.time > press + 0.05 && !s.ramping)
            handover = s.time;
        if (handover)
            peak = std::max(peak, double(s.rpm));
        if (std::fabs(double(s.rpm) - 3000) > 60)
            settled = s.time;
    }
    std::printf("start-up at 3000 rpm: hand-over %.2f s after the press, overshoot %.1f %%, within 2 %% "
                "%.2f s after the press, steady-state error %+.1f rpm\n",
                handover - press, 100 * (peak - 3000) / 3000, settled - press, steadyError);
}

}  // namespace
