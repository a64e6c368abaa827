#include "Motor.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <stdexcept>
#include <string>

namespace sim {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr int kHallBySector[6] = {5, 4, 6, 2, 3, 1};
// Sector k spans electrical angles [90 + 60 k, 150 + 60 k) degrees.
constexpr double kFirstBoundary = 90.0, kSectorDegrees = 60.0;

double degrees(double radians) { return radians * 180.0 / kPi; }

// std::fmod(x, 360) to the last bit, without the library's general loop: for
// the magnitudes a rotor angle reaches, 360 k and x - 360 k are exact, so a k
// off by one from the rounded quotient (even by a multiply for the division)
// only needs correcting.
double fmod360(double x)
{
    constexpr double kTurn = 360.0, kPerTurn = 1 / kTurn, kExactBelow = 1e15;
    double a = std::fabs(x);
    if (a < kTurn)
        return x;
    if (!(a < kExactBelow))
        return std::fmod(x, kTurn);
    double r = a - kTurn * double(int64_t(a * kPerTurn));
    if (r < 0)
        r += kTurn;
    else if (r >= kTurn)
        r -= kTurn;
    return std::copysign(r, x);
}

// Back-EMF shape of phase 1: +1 from 30 to 150 degrees, -1 from 210 to 330,
// linear in between. Phases 2 and 3 lead it by 120 and 240 degrees.
double trapezoid(double electricalDegrees)
{
    double d = fmod360(electricalDegrees);
    if (d < 0)
        d += 360.0;
    if (d < 30)
        return d / 30;
    if (d < 150)
        return 1;
    if (d < 210)
        return (180 - d) / 30;
    if (d < 330)
        return -1;
    return (d - 360) / 30;
}

int slotOf(long sector) { return int(((sector % 6) + 6) % 6); }

// Within a sector two phases are on their flat tops and the third on a ramp
// (all edges of the shapes fall on sector boundaries): the shapes at each
// sector's middle, +-1 on a flat top and 0 on the ramp.
using Shapes = std::array<double, 3>;
const std::array<Shapes, 6> kMiddleShapes = [] {
    std::array<Shapes, 6> m;
    for (int k = 0; k < 6; ++k)
        for (int x = 0; x < 3; ++x)
            m[k][x] = trapezoid(kFirstBoundary + kSectorDegrees * (k + 0.5) + 120.0 * x);
    return m;
}();

// The three phases' shapes at `electricalDegrees` in `sector`, as trapezoid
// gives them: away from the sector's edges, by far more than the angle's
// rounding, the flat ones are +-1 without working them out.
void shapes(double electricalDegrees, long sector, double shape[3])
{
    constexpr double kMargin = 1e-3, kFineBelow = 1e9;   // degrees
    double e = electricalDegrees, from = kFirstBoundary + kSectorDegrees * double(sector);
    bool inside = std::fabs(e) < kFineBelow && e > from + kMargin && e < from + kSectorDegrees - kMargin;
    const Shapes& middle = kMiddleShapes[slotOf(sector)];
    for (int x = 0; x < 3; ++x)
        shape[x] = inside && middle[x] != 0 ? middle[x] : trapezoid(e + 120.0 * x);
}

// x / n, a sum over the n (two or three) conducting phases; over two a multiply (the
// same to the bit).
double perPhase(double x, int n) { return n == 2 ? x * 0.5 : x / n; }

long sectorIndex(double electricalDegrees)
{
    return long(std::floor((electricalDegrees - kFirstBoundary) / kSectorDegrees));
}

// sectorIndex, without its division while the angle stays well inside sector
// `guess` (a step moves it by a degree at most): the quotient rounds to
// `guess` then, by far more than its rounding, so its floor is `guess`.
long sectorIndex(double electricalDegrees, long guess)
{
    double x = electricalDegrees - kFirstBoundary, from = kSectorDegrees * double(guess);
    double margin = 1e-9 * (std::fabs(from) + kSectorDegrees);
    constexpr double kExactBelow = 1e12;   // sectors, for 60 k to be exact
    if (std::fabs(double(guess)) < kExactBelow && x >= from && x < from + kSectorDegrees - margin)
        return guess;
    return sectorIndex(electricalDegrees);
}

int hallOfSector(long sector) { return kHallBySector[slotOf(sector)]; }

constexpr Ticks kNever = UINT64_MAX;

}  // namespace

double MotorParameters::ratedAmps() const
{
    double omega = ratedRpm * 2 * kPi / 60;
    return (supplyVolts - 2 * backEmf * omega) / (2 * phaseOhms);
}

Motor::Motor(Clock& clock, Bridge& bridge, Parameters parameters)
    : clock_(clock), bridge_(bridge), p_(parameters), span_(Clock::fromSeconds(p_.stepSeconds)), stepEvent_([this] { step(); }),
      hallEvent_([this] { hallDue(); }), meter_(p_.ratedAmps())
{
    h_ = double(span_) / Clock::kTicksPerSecond;
    hOverL_ = h_ / p_.phaseHenries;
    damping_ = 1 + h_ * p_.phaseOhms / p_.phaseHenries;
    s_.theta = (kFirstBoundary + kSectorDegrees / 2) / p_.polePairs * kPi / 180.0;
    place(s_);
    hall_ = hallOfSector(s_.sector);
    ahead_.reserve(kAhead);
}

// The angle's sector from the one `s` had (any sector will do).
void Motor::place(State& s) const
{
    s.electrical = degrees(s.theta * p_.polePairs);
    s.sector = sectorIndex(s.electrical, s.sector);
}

void Motor::setModel(MotorModel model)
{
    fold(clock_.now(), true);
    dropFrom(clock_.now());
    drive_.reset();
    model_ = model;
}

void Motor::setLoadTorque(double newtonMetres)
{
    if (!(newtonMetres >= 0 && newtonMetres <= 1))
        throw std::invalid_argument("Motor::setLoadTorque: " + std::to_string(newtonMetres) +
                                    " N m is outside 0 to 1 N m");
    load_ = newtonMetres;
    wake();
}

double Motor::speedRpm() const { return shown().omega * 60.0 / (2 * kPi); }

const Motor::State& Motor::shown() const
{
    Ticks now = clock_.now();
    if (ahead_.size() == folded_ || now < ahead_[folded_].from)
        return s_;
    size_t k = std::min(ahead_.size() - 1, size_t((now - ahead_.front().from) / span()));
    return ahead_[k].end;
}

PhaseMeter& Motor::meter()
{
    fold(clock_.now(), true);
    return meter_;
}

void Motor::connectHall(std::function<void(int, bool)> output)
{
    hallOutput_ = std::move(output);
    for (int s = 0; s < 3; ++s)
        hallOutput_(s, hall_ >> s & 1);
}

void Motor::setHall(int pattern)
{
    int changed = pattern ^ hall_;
    hall_ = pattern;
    for (int s = 0; s < 3; ++s)
        if (changed >> s & 1 && hallOutput_)
            hallOutput_(s, pattern >> s & 1);
}

void Motor::hallDue()
{
    setHall(pendingHall_);
    if (model_ == MotorModel::Event)
        armHall(hallStep_ + 1);
}

void Motor::replan()
{
    if (model_ == MotorModel::Event) {
        fold(clock_.now(), false);
        dropFrom(clock_.now());
        drive_.reset();
    }
}

void Motor::wake()
{
    replan();
    if (!resting_)
        return;
    resting_ = false;
    clock_.schedule(stepEvent_, clock_.now());
}

void Motor::step()
{
    if (model_ == MotorModel::Reference)
        referenceStep();
    else
        workAhead();
}

void Motor::referenceStep()
{
    if (hallEvent_.armed()) {
        clock_.cancel(hallEvent_);
        setHall(pendingHall_);
    }
    bridge_.account();
    // Steps keep their own time grid: an event served a little late must not
    // stretch the motor's time.
    Ticks now = stepEvent_.when();
    Ahead a;
    advance(a, s_, now, bridge_.drive(now, now + span()));
    meter_.step(now, now + span(), a.driven, a.end.i, a.turning);
    if (Ticks at = crossing(s_, a.end, now, false); at != kNever) {
        pendingHall_ = hallOfSector(a.end.sector);
        clock_.schedule(hallEvent_, at);
    }
    s_ = a.end;
    resting_ = a.rests;
    if (!resting_)
        clock_.schedule(stepEvent_, now + span());
}

// One step from `from` with the switches' on-times `drive`; inline into the
// runs' loop: a call per step is a good part of its cost.
[[gnu::always_inline]] inline void Motor::advance(Ahead& a, const State& s, Ticks from, const Bridge::Drive& drive) const
{
    a.from = from;
    a.end = s;
    a.turning = s.omega != 0;
    a.driven = drive.on();
    double h = h_;
    double shape[3], emf[3];
    shapes(s.electrical, s.sector, shape);
    for (int x = 0; x < 3; ++x)
        emf[x] = p_.backEmf * s.omega * shape[x];
    solveCurrents(a.end, drive, emf);
    const double* i = a.end.i;
    a.end.torque = p_.backEmf * (shape[0] * i[0] + shape[1] * i[1] + shape[2] * i[2]);
    moveRotor(a.end, h);
    place(a.end);
    a.rests = a.end.omega == 0 && i[0] == 0 && i[1] == 0 && i[2] == 0 && !bridge_.energised();
}

// The event model's next run of steps, from the end of the last.
void Motor::workAhead()
{
    fold(clock_.now(), true);
    bridge_.account();
    Ticks from = stepEvent_.when();
    ahead_.clear();
    folded_ = 0;
    const State* s = &s_;
    if (!drive_ || drive_->at() != from)
        drive_ = bridge_.windows(from, span());
    // A run ends with a Hall crossing too: the firmware answers one with a
    // gate change within a step, which would drop the steps after it.
    for (bool last = false; !last; from += span()) {
        advance(ahead_.emplace_back(), *s, from, drive_->next());
        const State& end = ahead_.back().end;
        last = ahead_.size() == size_t(kAhead) || ahead_.back().rests || end.sector != s->sector;
        s = &end;
    }
    if (!ahead_.back().rests)
        clock_.schedule(stepEvent_, from);
    armHall(0);
}

// Takes the steps that began before `upTo` (or at it, `through`): into the
// meter, and their end state as the motor's.
void Motor::fold(Ticks upTo, bool through)
{
    size_t first = folded_;
    for (; folded_ < ahead_.size() && (ahead_[folded_].from < upTo || (through && ahead_[folded_].from == upTo));
         ++folded_) {
        const Ahead& a = ahead_[folded_];
        meter_.step(a.from, a.from + span(), a.driven, a.end.i, a.turning);
    }
    if (folded_ > first) {
        s_ = ahead_[folded_ - 1].end;
        resting_ = ahead_[folded_ - 1].rests;
    }
}

// Drops the steps not taken; the next is worked out at its start.
void Motor::dropFrom(Ticks t)
{
    if (folded_ == ahead_.size())
        return;
    Ticks next = ahead_[folded_].from;
    if (hallEvent_.armed() && hallStep_ >= folded_)
        clock_.cancel(hallEvent_);
    ahead_.resize(folded_);
    clock_.schedule(stepEvent_, std::max(next, t));
}

// The first crossing in the run from step `fromStep` on.
void Motor::armHall(size_t fromStep)
{
    for (size_t k = fromStep; k < ahead_.size(); ++k) {
        const State& before = k ? ahead_[k - 1].end : s_;
        if (Ticks at = crossing(before, ahead_[k].end, ahead_[k].from, true); at != kNever) {
            hallStep_ = k;
            pendingHall_ = hallOfSector(ahead_[k].end.sector);
            clock_.schedule(hallEvent_, std::max(at, clock_.now()));
            return;
        }
    }
}

// Terminal voltages averaged over the step, by the direction of each phase
// current; then the star point follows from the currents summing to zero.
// The drive's on-times are fractions of the step (0 to 1) already.
inline void Motor::solveCurrents(State& s, const Bridge::Drive& drive, const double emf[3]) const
{
    const double V = p_.supplyVolts;
    double* i_ = s.i;
    bool switched[3], conducting[3];
    double v[3];
    for (int x = 0; x < 3; ++x) {
        double high = drive.high[x];
        double low = std::min(drive.low[x], 1.0 - high);
        switched[x] = high + low > 0;
        int dir = i_[x] > 0 ? 1 : i_[x] < 0 ? -1 : high > 0 ? 1 : low > 0 ? -1 : 0;
        conducting[x] = dir != 0;
        // Off time: an outgoing current flows through the low diode (0 V), a returning one through the high diode.
        v[x] = dir > 0 ? high * V : high * V + (1.0 - high - low) * V;
    }
    for (;;) {
        int n = 0;
        double star = 0;
        for (int x = 0; x < 3; ++x)
            if (conducting[x]) {
                ++n;
                star += v[x] - emf[x];
            }
        if (n < 2) {
            i_[0] = i_[1] = i_[2] = 0;
            return;
        }
        star = perPhase(star, n);
        double next[3] = {};
        bool blocked = false;
        for (int x = 0; x < 3; ++x)
            if (conducting[x])
                next[x] = (i_[x] + hOverL_ * (v[x] - star - emf[x])) / damping_;
        for (int x = 0; x < 3; ++x)
            if (conducting[x] && !switched[x] && next[x] * i_[x] <= 0) {
                conducting[x] = false;   // the diode stops the current at zero
                i_[x] = 0;
                blocked = true;
            }
        if (blocked)
            continue;
        double mean = perPhase(next[0] + next[1] + next[2], n);
        for (int x = 0; x < 3; ++x)
            i_[x] = conducting[x] ? next[x] - mean : 0;
        return;
    }
}

inline void Motor::moveRotor(State& s, double h) const
{
    double friction = p_.coulomb + load_;
    double before = s.omega;
    if (before == 0 && std::fabs(s.torque) <= friction)
        return;
    double direction = before != 0 ? std::copysign(1.0, before) : std::copysign(1.0, s.torque);
    s.omega += h * (s.torque - p_.viscous * s.omega - direction * friction) / p_.inertia;
    // Friction can stop the rotor but never turn it round.
    if (s.omega * direction < 0 && std::fabs(s.torque) <= friction)
        s.omega = 0;
    s.theta += h * (before + s.omega) / 2;
}

// The instant within the step from `from` at which the rotor crosses into a
// new sector, or kNever. The angle is quadratic in time within the step (the
// speed linear); `quadratic` false interpolates it linearly instead.
Ticks Motor::crossing(const State& before, const State& after, Ticks from, bool quadratic) const
{
    double oldDegrees = before.electrical, newDegrees = after.electrical;
    long oldSector = before.sector, newSector = after.sector;
    if (oldSector == newSector)
        return kNever;
    bool forward = newSector > oldSector;
    double boundary = kFirstBoundary + kSectorDegrees * double(forward ? newSector : newSector + 1);
    double fraction = (boundary - oldDegrees) / (newDegrees - oldDegrees);
    if (quadratic) {
        // e(f) = old + a f + b f^2 with f the fraction of the step, e(1) = new.
        double perRad = degrees(double(p_.polePairs));
        double a = before.omega * h_ * perRad, b = (after.omega - before.omega) * h_ * perRad / 2;
        double d = boundary - oldDegrees, disc = a * a + 4 * b * d;
        double root = 2 * d / (a + std::copysign(std::sqrt(std::max(disc, 0.0)), forward ? 1.0 : -1.0));
        if (disc >= 0 && std::isfinite(root))
            fraction = root;
    }
    Ticks span = this->span();
    return from + std::min<Ticks>(Ticks(std::clamp(fraction, 0.0, 1.0) * double(span)), span - 1);
}

void Motor::serialize(Archive& a)
{
    if (!a.loading()) {
        fold(clock_.now(), true);
        dropFrom(clock_.now());
    }
    a(stepEvent_)(hallEvent_)(s_.i)(s_.omega)(s_.theta)(s_.torque)(load_)(hall_)(pendingHall_)(resting_);
    if (a.loading()) {
        place(s_);
        ahead_.clear();
        drive_.reset();
        folded_ = 0;
    }
}

}  // namespace sim
