#include "Motor.h"

#include <algorithm>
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
// the magnitudes a rotor angle reaches, 360 k and x - 360 k are exact, so only
// a k off by one from the rounded quotient needs correcting.
double fmod360(double x)
{
    constexpr double kTurn = 360.0, kExactBelow = 1e15;
    double a = std::fabs(x);
    if (a < kTurn)
        return x;
    if (!(a < kExactBelow))
        return std::fmod(x, kTurn);
    double r = a - kTurn * std::floor(a / kTurn);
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

long sectorIndex(double electricalDegrees)
{
    return long(std::floor((electricalDegrees - kFirstBoundary) / kSectorDegrees));
}

int hallOfSector(long sector) { return kHallBySector[((sector % 6) + 6) % 6]; }

}  // namespace

double MotorParameters::ratedAmps() const
{
    double omega = ratedRpm * 2 * kPi / 60;
    return (supplyVolts - 2 * backEmf * omega) / (2 * phaseOhms);
}

Motor::Motor(Clock& clock, Bridge& bridge, Parameters parameters)
    : clock_(clock), bridge_(bridge), p_(parameters), stepEvent_([this] { step(); }),
      hallEvent_([this] { setHall(pendingHall_); }), meter_(p_.ratedAmps())
{
    theta_ = (kFirstBoundary + kSectorDegrees / 2) / p_.polePairs * kPi / 180.0;
    hall_ = sectorAt(degrees(theta_ * p_.polePairs));
}

int Motor::sectorAt(double electricalDegrees) { return hallOfSector(sectorIndex(electricalDegrees)); }

void Motor::setLoadTorque(double newtonMetres)
{
    if (!(newtonMetres >= 0 && newtonMetres <= 1))
        throw std::invalid_argument("Motor::setLoadTorque: " + std::to_string(newtonMetres) +
                                    " N m is outside 0 to 1 N m");
    load_ = newtonMetres;
    wake();
}

double Motor::speedRpm() const { return omega_ * 60.0 / (2 * kPi); }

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

void Motor::wake()
{
    if (!resting_)
        return;
    resting_ = false;
    clock_.schedule(stepEvent_, clock_.now());
}

void Motor::step()
{
    if (hallEvent_.armed()) {
        clock_.cancel(hallEvent_);
        setHall(pendingHall_);
    }
    bridge_.account();
    // Steps keep their own time grid: an event served a little late must not
    // stretch the motor's time.
    Ticks now = stepEvent_.when(), span = Clock::fromSeconds(p_.stepSeconds);
    double h = double(span) / Clock::kTicksPerSecond;
    double electrical = degrees(theta_ * p_.polePairs);
    double shape[3], emf[3];
    for (int x = 0; x < 3; ++x) {
        shape[x] = trapezoid(electrical + 120.0 * x);
        emf[x] = p_.backEmf * omega_ * shape[x];
    }
    Bridge::Drive drive = bridge_.drive(now, now + span);
    solveCurrents(drive, emf, h);
    meter_.step(now, now + span, drive, i_, omega_ != 0);
    torque_ = p_.backEmf * (shape[0] * i_[0] + shape[1] * i_[1] + shape[2] * i_[2]);
    moveRotor(h);
    scheduleHall(electrical, degrees(theta_ * p_.polePairs), now, span);

    resting_ = omega_ == 0 && i_[0] == 0 && i_[1] == 0 && i_[2] == 0 && !bridge_.energised();
    if (!resting_)
        clock_.schedule(stepEvent_, now + span);
}

// Terminal voltages averaged over the step, by the direction of each phase
// current; then the star point follows from the currents summing to zero.
void Motor::solveCurrents(const Bridge::Drive& drive, const double emf[3], double h)
{
    const double V = p_.supplyVolts, L = p_.phaseHenries, R = p_.phaseOhms;
    bool switched[3], conducting[3];
    double v[3];
    for (int x = 0; x < 3; ++x) {
        double high = std::clamp(drive.high[x], 0.0, 1.0);
        double low = std::min(std::clamp(drive.low[x], 0.0, 1.0), 1.0 - high);
        switched[x] = high + low > 0;
        int dir = i_[x] > 0 ? 1 : i_[x] < 0 ? -1 : high > 0 ? 1 : low > 0 ? -1 : 0;
        conducting[x] = dir != 0;
        // Off time: an outgoing current flows through the low diode, a returning one through the high diode.
        v[x] = high * V + (1.0 - high - low) * (dir > 0 ? 0.0 : V);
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
        star /= n;
        double next[3] = {};
        bool blocked = false;
        for (int x = 0; x < 3; ++x) {
            if (!conducting[x])
                continue;
            next[x] = (i_[x] + h / L * (v[x] - star - emf[x])) / (1 + h * R / L);
            if (!switched[x] && next[x] * i_[x] <= 0) {
                conducting[x] = false;   // the diode stops the current at zero
                i_[x] = 0;
                blocked = true;
            }
        }
        if (blocked)
            continue;
        double mean = (next[0] + next[1] + next[2]) / n;
        for (int x = 0; x < 3; ++x)
            i_[x] = conducting[x] ? next[x] - mean : 0;
        return;
    }
}

void Motor::moveRotor(double h)
{
    double friction = p_.coulomb + load_;
    double before = omega_;
    if (before == 0 && std::fabs(torque_) <= friction)
        return;
    double direction = before != 0 ? std::copysign(1.0, before) : std::copysign(1.0, torque_);
    omega_ += h * (torque_ - p_.viscous * omega_ - direction * friction) / p_.inertia;
    // Friction can stop the rotor but never turn it round.
    if (omega_ * direction < 0 && std::fabs(torque_) <= friction)
        omega_ = 0;
    theta_ += h * (before + omega_) / 2;
}

// Hall outputs change at the instant the rotor crosses into a new sector,
// interpolated within the step.
void Motor::scheduleHall(double oldDegrees, double newDegrees, Ticks from, Ticks span)
{
    long oldSector = sectorIndex(oldDegrees), newSector = sectorIndex(newDegrees);
    if (oldSector == newSector)
        return;
    bool forward = newSector > oldSector;
    double boundary = kFirstBoundary + kSectorDegrees * double(forward ? newSector : newSector + 1);
    double fraction = (boundary - oldDegrees) / (newDegrees - oldDegrees);
    pendingHall_ = hallOfSector(newSector);
    Ticks at = from + std::min<Ticks>(Ticks(std::clamp(fraction, 0.0, 1.0) * double(span)), span - 1);
    clock_.schedule(hallEvent_, at);
}

}  // namespace sim
