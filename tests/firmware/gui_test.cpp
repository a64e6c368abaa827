// What the display shows on the image: the one-bit image format, the four
// start-up screens against their reference pictures, the speed graph and the
// temperature line.
#include "display_board.h"
#include "reference.h"

#include <chrono>
#include <cstdio>

namespace {

using display::DisplayBoard;
using display::kBlack;
using display::kWhite;
using Pixels = std::vector<std::pair<int, int>>;

double wallSince(std::chrono::steady_clock::time_point t)
{
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - t).count();
}

struct ImageCase {
    const char* what;
    int width, height;
    std::vector<uint16_t> words;
    Pixels lit;
    size_t frames;
};

TEST(Image, WordsRowsAndIgnoredBits)
{
    const ImageCase cases[] = {
        {"first and last pixel of a word", 16, 1, {0x8001}, {{10, 20}, {25, 20}}, 1},
        {"46 wide: 3 words a row, the last two bits ignored", 46, 2, {0x8000, 0x0000, 0x0007, 0x0000, 0x0001, 0x0000},
         {{10, 20}, {55, 20}, {41, 21}}, 1},
        {"all zero", 16, 3, {0, 0, 0}, {}, 0},
    };
    for (const ImageCase& c : cases) {
        DisplayBoard d;
        uint32_t image = d.place(c.words.data(), c.words.size() * 2);
        d.call("vGUI_printImage", {10, 20, image, uint32_t(c.width), uint32_t(c.height)});
        EXPECT_EQ(d.litPixels().size(), c.lit.size()) << c.what;
        for (auto [x, y] : c.lit)
            EXPECT_TRUE(d.board.oled().pixel(x, y)) << c.what << ": " << x << "," << y;
        EXPECT_EQ(d.transactions().size(), c.frames) << c.what << ": a frame for the page of the ink pixels";
    }
}

TEST(Image, LogosAreWritableDataOfTheirSizes)
{
    sim::Board board(ROTORFW_ELF);
    // File-local arrays of the image headers: their symbols have the internal-linkage prefix.
    for (auto [name, words] : {std::pair{"_ZL14orskImage_data", 192u}, std::pair{"_ZL16vandelImage_data", 186u}}) {
        sim::Symbol s = board.image().symbol(name);
        EXPECT_EQ(s.size, 2 * words) << name;
        EXPECT_GE(s.address, 0x10000000u) << name << " lives in RAM";
    }
}

// One full start-up, stopped as each pause ends to look at the screen before
// the clear that follows it.
TEST(StartupScreens, MatchTheReferencePictures)
{
    DisplayBoard d;
    sim::Board& b = d.board;
    b.write32(0xE000ED20, 0xC0000000);   // tick priority 3, as the start-up sequence sets it
    b.write32(0xE000E014, 36000 - 1);
    b.write32(0xE000E018, 0);
    b.write32(0xE000E010, 7);
    b.holdMainLine(false);
    b.setReg(sim::Reg::LR, b.address("main") | 1);
    b.setReg(sim::Reg::PC, b.address("vGUI_StartupMessage"));

    auto ticks = [&] { return b.get<uint32_t>("SysTick_cntr"); };
    // Runs until a pause has zeroed the tick counter and it has reached `length`.
    auto pause = [&](uint32_t length, const char* screen) {
        ASSERT_EQ(b.runUntil([&] { return ticks() < length / 2; }, 10).reason, sim::Stop::Condition) << screen;
        ASSERT_EQ(b.runUntil([&] { return ticks() >= length; }, 10).reason, sim::Stop::Condition) << screen;
        EXPECT_EQ(ticks(), length) << screen;
    };

    auto wall = std::chrono::steady_clock::now();
    double start = b.seconds();
    pause(1500, "greeting");
    EXPECT_EQ(d.region(0, 47, 96, 17), sim::blankPanelText().substr(0, 97 * 17)) << "version not yet shown";
    for (const char* screen : {"startup-1-greeting", "startup-2-credits", "startup-3-cooperation"}) {
        pause(3000, screen);
        display::expectMatchesReference(b.oled(), screen);
    }
    ASSERT_EQ(b.runUntil("main", 10).reason, sim::Stop::Symbol) << "the start-up returns";
    display::expectMatchesReference(b.oled(), "startup-4-instructions");
    std::printf("start-up screens: %.3f s simulated, %.2f s wall, %zu I2C transactions\n", b.seconds() - start,
                wallSince(wall), d.transactions().size());
}

TEST(Graph, RowsPerSpeed)
{
    struct Case {
        uint32_t rpm;
        int row;   // 64: below the screen, nothing drawn
    } cases[] = {{0, 64}, {79, 64}, {80, 63}, {159, 63}, {160, 62}, {2000, 39}, {4399, 10}, {4400, 9}, {4480, 9},
                 {100000, 9}, {0xFFFFFFFF, 9}};
    DisplayBoard d;
    d.board.set<uint8_t>("show_graph", 1);
    int x = 0;
    for (const Case& c : cases) {
        d.call("vGUI_GraphPoint", {c.rpm});
        EXPECT_EQ(d.board.get<uint8_t>("oled_Y_PixBUF", x), c.row) << c.rpm << " rpm";
        if (c.row < 64)
            EXPECT_TRUE(d.board.oled().pixel(x, c.row)) << c.rpm << " rpm";
        ++x;
    }
    EXPECT_EQ(d.litPixels().size(), 9u);
    EXPECT_EQ(d.board.get<uint8_t>("oled_X"), x);
}

TEST(Graph, SweepsAndErasesItsOwnPoints)
{
    DisplayBoard d;
    d.call("oled_putPixel", {0, 0, kWhite});
    d.board.i2c().clearTransactions();
    d.call("vGUI_GraphPoint", {2000});
    EXPECT_TRUE(d.transactions().empty()) << "graph off until the first start";

    d.board.set<uint8_t>("show_graph", 1);
    d.call("vGUI_GraphPoint", {2000});
    EXPECT_EQ(d.litPixels(), (Pixels{{0, 39}})) << "the first sweep erases row 0 of its column";
    for (int i = 1; i < 96; ++i)
        d.call("vGUI_GraphPoint", {uint32_t(80 * (i % 40) + 80)});
    EXPECT_EQ(d.board.get<uint8_t>("oled_X"), 0);
    EXPECT_EQ(d.litPixels().size(), 96u);

    d.call("vGUI_GraphPoint", {40});
    EXPECT_FALSE(d.board.oled().pixel(0, 39)) << "the point of the sweep before is erased";
    EXPECT_EQ(d.litPixels().size(), 95u) << "below 80 rpm no point is drawn";
    d.call("vGUI_GraphPoint", {4480});
    EXPECT_TRUE(d.board.oled().pixel(1, 9));
    EXPECT_FALSE(d.board.oled().pixel(1, 62));
}

// The sensor as the test wants it: raw register bytes, or no answer at all.
struct RawSensor : sim::I2cDevice {
    uint8_t msb = 0, lsb = 0;
    int index = 0;
    void select(bool) override { index = 0; }
    bool write(uint8_t) override { return true; }
    uint8_t read() override { return index++ % 2 ? lsb : msb; }
};

struct Temperature : DisplayBoard {
    RawSensor sensor;

    Temperature()
    {
        board.i2c().attach(sensor, 0x90);
        board.i2c().attach(sensor, 0x91);
    }

    // Sensor bytes whose reading is `hundredths` after the firmware's (t * 100) >> 8.
    void reads(int hundredths)
    {
        int t = (hundredths * 256 + 99) / 100;
        while ((t * 100) >> 8 != hundredths)
            --t;
        sensor.msb = uint8_t(uint16_t(t) >> 8);
        sensor.lsb = uint8_t(t);
    }

    std::string expectedLine(char sign, const std::string& digits)
    {
        return display::temperatureLine(board, sign, digits);
    }

    std::string line() { return region(0, 1, 96, 8); }

    // The 1 s task's part, then the main loop's passes until the line is out.
    void second()
    {
        call("vGUI_TemperatureLine");
        serviceBus();
    }

    int32_t read()
    {
        board.call("lm75a_startRead");
        board.runUntil([&] { return board.get<uint32_t>("I2CMasterState") != 6; }, 0.01);
        fixture::leaveHandlers(board);
        return int32_t(board.call("lm75a_readTemp"));
    }
};

TEST(TemperatureLine, ReadingsAndConversions)
{
    struct Case {
        uint8_t msb, lsb;
        int32_t hundredths;
    } cases[] = {{0x19, 0x80, 2550}, {0xFF, 0x80, -50}, {0xFF, 0xFF, -1}, {0x00, 0x00, 0},
                 {0x7F, 0xF0, 12793}, {0x80, 0x00, -12800}, {0xC9, 0x00, -5500}};
    Temperature t;
    for (const Case& c : cases) {
        t.sensor.msb = c.msb;
        t.sensor.lsb = c.lsb;
        EXPECT_EQ(t.read(), c.hundredths) << std::hex << int(c.msb) << " " << int(c.lsb);
    }
    t.board.i2c().detach(0x90);
    EXPECT_EQ(uint32_t(t.read()), 0x80000000u) << "no answer is no reading";
}

TEST(TemperatureLine, DigitsMarksAndRecovery)
{
    struct Case {
        int hundredths;   // INT32_MIN: the sensor does not answer
        char sign;
        const char* digits;
    } cases[] = {
        {2345, ' ', "235"}, {2344, ' ', "234"}, {550, ' ', "055"}, {0, ' ', "000"},     {9994, ' ', "999"},
        {INT32_MIN, ' ', "---"}, {2550, ' ', "255"}, {-50, '-', "005"}, {-500, '-', "050"}, {-5500, '-', "550"},
        {-4, ' ', "000"}, {9995, '>', "999"}, {10530, '>', "999"}, {12793, '>', "999"}, {INT32_MIN, ' ', "---"},
        {-12800, ' ', "---"}, {2100, ' ', "210"},
    };
    Temperature t;
    t.board.set<uint8_t>("show_temperature", 1);
    for (const Case& c : cases) {
        if (c.hundredths == INT32_MIN) {
            t.board.i2c().detach(0x90);
        } else {
            t.board.i2c().attach(t.sensor, 0x90);
            t.reads(c.hundredths);
        }
        t.second();
        EXPECT_EQ(t.line(), t.expectedLine(c.sign, c.digits)) << c.hundredths << " hundredths";
    }
}

// The graph at its top, sweep after sweep, leaves the line's ink alone: the
// fixed text is drawn once, so a pixel taken from it would stay lost.
TEST(TemperatureLine, TheGraphAtFullSpeedLeavesTheLineWhole)
{
    Temperature t;
    t.board.set<uint8_t>("show_temperature", 1);
    t.board.set<uint8_t>("show_graph", 1);
    t.reads(2350);
    t.second();
    const std::string line = t.line();
    ASSERT_EQ(line, t.expectedLine(' ', "235"));
    for (int i = 0; i < 3 * 96; ++i)
        t.call("vGUI_GraphPoint", {i % 2 ? 5000u : 4480u});
    t.serviceBus();
    EXPECT_EQ(t.line(), line);
}

TEST(TemperatureLine, FixedTextOnceThenTheCellsThatChange)
{
    Temperature t;
    t.reads(2345);
    t.second();
    EXPECT_EQ(t.transactions().size(), 0u) << "nothing before the first start";

    t.board.set<uint8_t>("show_temperature", 1);
    t.call("oled_putPixel", {50, 40, kWhite});
    t.board.i2c().clearTransactions();
    t.second();
    EXPECT_FALSE(t.board.oled().pixel(50, 40)) << "the first line clears the screen";
    EXPECT_EQ(t.line(), t.expectedLine(' ', "235"));
    EXPECT_EQ(t.transactions().size(), 1u + 8) << "the read, then a frame for each page of the clear";

    t.board.i2c().clearTransactions();
    t.second();
    EXPECT_EQ(t.transactions().size(), 1u) << "the same reading: the read alone";

    t.reads(2445);
    t.board.i2c().clearTransactions();
    t.second();
    EXPECT_EQ(t.transactions().size(), 2u) << "the read and the frame of the changed digit";
    EXPECT_EQ(t.line(), t.expectedLine(' ', "245"));
}

// A start as the tasks see it, with the speed that the motor would report:
// the 100 ms task clears the start-up screen, the 1 s task draws the
// temperature line, the 25 ms task plots a ramp and then a held speed.
TEST(LiveDisplay, GraphAndTemperatureAfterAStart)
{
    DisplayBoard d;
    d.board.lm75().setTemperature(24.6);
    d.putString(0, 4, "Start motor\nby pressing");
    d.board.set<uint8_t>("show_graph", 1);
    d.board.set<uint8_t>("show_temperature", 1);

    double longest = 0;
    // The task alone, then its frames sent as the main loop would.
    auto task = [&](const std::string& fn, std::vector<uint32_t> args) {
        double start = d.board.seconds();
        d.board.call(fn, args);
        longest = std::max(longest, d.board.seconds() - start);
        d.call("oled_flush");
    };
    task("vGUI_ClearStartupScreen", {});
    task("vGUI_ClearStartupScreen", {});
    for (int point = 0; point < 96; ++point) {
        uint32_t rpm = point < 40 ? 75 * point : 3000 + (point % 6 < 3 ? 80 : 0);
        task("vGUI_GraphPoint", {rpm});
        if (point % 40 == 0) {
            task("vGUI_TemperatureLine", {});
            d.serviceBus();
        }
    }
    display::expectMatchesReference(d.board.oled(), "live-graph-temperature");
    std::printf("longest display task: %.3f ms simulated\n", longest * 1e3);
}

}  // namespace

namespace {

// The real board: the scheduler draws the graph and the temperature line after
// a start, and no display task holds the main loop for a millisecond.
TEST(LiveDisplay, OnTheRunningBoardAfterAStart)
{
    sim::Board board(ROTORFW_ELF);
    board.lm75().setTemperature(23.5);
    ASSERT_EQ(board.runUntil("vCOMMS_sendBanner", 30).reason, sim::Stop::Symbol);
    board.runFor(0.5);
    board.joystick().press(sim::Joystick::Centre, 0.003);
    double press = board.seconds();

    const std::vector<std::string> displayTasks = {"Call_25ms", "Call_100ms", "Call_1s"};
    double longest = 0;
    std::string longestTask;
    bool released = false;
    while (board.seconds() < press + 5.0) {
        sim::Stop stop = board.runUntilAny(displayTasks, press + 5.0 - board.seconds());
        if (!released && board.seconds() > press + 0.1) {
            board.joystick().release(sim::Joystick::Centre, 0.003);
            released = true;
        }
        if (stop.reason != sim::Stop::Symbol)
            continue;
        double start = board.seconds();
        uint32_t back = board.reg(sim::Reg::LR) & ~1u;
        ASSERT_EQ(board.runUntilAddress({back}, 1.0).reason, sim::Stop::Symbol) << stop.text << " returns";
        if (board.seconds() - start > longest) {
            longest = board.seconds() - start;
            longestTask = stop.text;
        }
    }
    // The temperature line exactly; the graph by its shape, since every change
    // of the firmware's timing moves its points a little.
    const std::string reference = std::string(REFERENCE_DIR) + "/live-running-board.png";
    if (std::getenv("ROTORFW_UPDATE_REFERENCE"))
        board.oled().writePng(reference);
    const size_t lineRows = 97 * 9;
    EXPECT_EQ(board.oled().text().substr(0, lineRows), sim::readPanelPng(reference).substr(0, lineRows))
        << "the temperature line, as in " << reference;
    int columnsWithOnePoint = 0;
    for (int x = 0; x < 96; ++x) {
        int lit = 0;
        for (int y = 9; y < 64; ++y)
            lit += board.oled().pixel(x, y);
        EXPECT_LE(lit, 1) << "column " << x << ": the point of the sweep before is erased";
        columnsWithOnePoint += lit == 1;
    }
    EXPECT_GE(columnsWithOnePoint, 75) << "the last 96 points, above 80 rpm but in the dip after the hand-over";
    EXPECT_LT(longest, 0.001) << longestTask << ": drawing does not wait on the bus";
    std::printf("longest hold of the main loop by one display task after a start: %.3f ms (%s)\n", longest * 1e3,
                longestTask.c_str());
}

}  // namespace
