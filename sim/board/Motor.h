// A three-phase brushless DC motor in star connection with three Hall sensors,
// fed by the bridge: per-phase resistance and inductance, trapezoidal back-EMF
// (120 degrees flat), inertia, viscous and Coulomb friction, and a load torque
// that brakes like friction (it holds a standing rotor up to its value).
//
// It integrates on a fixed step, scheduled as a clock event; within a step the
// switches' on-times come from the bridge as fractions, so PWM edges are not
// events. A switch that is off leaves its phase to the body diodes: a phase
// current keeps flowing through the diode of the opposite rail until it reaches
// zero, then the phase floats. The Hall outputs change at the interpolated
// instant the rotor crosses a sector boundary; turning CW (positive speed) they
// give the patterns 5, 4, 6, 2, 3, 1 (bit 0 Hall A, bit 1 B, bit 2 C).
//
// The rated current is what the full supply drives through the two conducting
// phases in series at the rated speed, the top of the firmware's set-points:
// (12 V - 2 x 0.0100 V s x 429.4 rad/s) / (2 x 0.9 ohm) = 1.90 A, 38 mNm. A
// current above it for long is a load the motor cannot carry at its rated
// speed, or a rotor held or turning far too slowly for its drive: the copper
// then takes up to the stall current of 12 V / 1.8 ohm = 6.7 A (11 A when a
// reversal adds the back-EMF at full speed to the supply).
//
// Not modelled: diode conduction of a floating phase at zero current
// (generator action above the supply), saturation, cogging, iron losses,
// heating, supply ripple.
#pragma once

#include "Bridge.h"
#include "PhaseMeter.h"
#include "platform/Clock.h"
#include "platform/State.h"

#include <functional>

namespace sim {

struct MotorParameters {
    double supplyVolts = 12.0;
    double phaseOhms = 0.9;
    double phaseHenries = 1.3e-3;
    double backEmf = 0.0100;        // V per rad/s of the shaft, per phase, on the flat top
    double inertia = 2.4e-6;        // kg m^2
    double viscous = 2.0e-6;        // N m per rad/s
    double coulomb = 2.0e-3;        // N m
    int polePairs = 4;
    double stepSeconds = 10e-6;
    double ratedRpm = 4100;

    double ratedAmps() const;
};

class Motor {
public:
    using Parameters = MotorParameters;

    Motor(Clock& clock, Bridge& bridge, Parameters parameters = {});

    const Parameters& parameters() const { return p_; }

    // Load torque in N m, 0 to 1; brakes the rotor, holds it up to this torque.
    void setLoadTorque(double newtonMetres);
    double loadTorque() const { return load_; }

    double speedRpm() const;         // signed, CW positive
    double angle() const { return theta_; }   // shaft angle in rad
    double current(int phase) const { return i_[phase]; }
    double torque() const { return torque_; }
    int hallPattern() const { return hall_; }
    PhaseMeter& meter() { return meter_; }

    // Connects the Hall outputs (sensor 0 = A) and reports their levels at once.
    void connectHall(std::function<void(int sensor, bool level)> output);
    // A gate input is about to change: resume stepping if the motor was at rest.
    void wake();

    void serialize(Archive& a) { a(stepEvent_)(hallEvent_)(i_)(omega_)(theta_)(torque_)(load_)(hall_)(pendingHall_)(resting_); }
private:
    static int sectorAt(double electricalDegrees);
    void step();
    void solveCurrents(const Bridge::Drive& drive, const double emf[3], double h);
    void moveRotor(double h);
    void scheduleHall(double oldDegrees, double newDegrees, Ticks from, Ticks span);
    void setHall(int pattern);

    Clock& clock_;
    Bridge& bridge_;
    Parameters p_;
    Clock::Event stepEvent_;
    Clock::Event hallEvent_;
    std::function<void(int, bool)> hallOutput_;
    PhaseMeter meter_;

    double i_[3] = {};
    double omega_ = 0;               // rad/s
    double theta_ = 0;               // rad
    double torque_ = 0;
    double load_ = 0;
    int hall_ = 0;
    int pendingHall_ = 0;
    bool resting_ = true;
};

}  // namespace sim
