#pragma once
// A money amount with one decimal place: held as a double that is kept cut to
// whole tenths after every construction and every arithmetic operation.
#include <cstdint>
#include <ostream>
#include <string>

class decimal_double {
public:
    static const int64_t DECIMAL_PLACES;
    static const int64_t ACCURACY;
    static const double EPSILON;

    decimal_double() : number_(0.0) {}
    // Keeps num cut to tenths; a cut of more than EPSILON is logged at ERROR.
    decimal_double(double num);  // NOLINT(runtime/explicit): amounts convert implicitly

    // num cut to tenths on purpose (an average, a sum of amounts read from
    // text), so without the accuracy-loss line.
    static decimal_double Truncated(double num) { return Silent(num); }

    double GetValue() const { return number_; }
    // Cuts the amount to tenths in place, without logging.
    void ResetAccuracy();
    // Fixed notation with bit decimals; bit is limited to 0 and 1.
    std::string str(int bit = 1) const;

    decimal_double operator+(const decimal_double& other) const;
    decimal_double operator-(const decimal_double& other) const;
    decimal_double operator*(const decimal_double& other) const;
    decimal_double operator/(const decimal_double& other) const;
    decimal_double operator-() const;
    decimal_double& operator+=(const decimal_double& other);
    decimal_double& operator-=(const decimal_double& other);
    decimal_double& operator*=(const decimal_double& other);

    // Amounts closer than EPSILON count as equal.
    bool operator<(const decimal_double& other) const;
    bool operator<=(const decimal_double& other) const;
    bool operator>(const decimal_double& other) const;
    bool operator>=(const decimal_double& other) const;
    bool operator==(const decimal_double& other) const;
    bool operator!=(const decimal_double& other) const;

private:
    static double Cut(double num);
    // The amount cut to tenths, without the accuracy-loss log line.
    static decimal_double Silent(double num);

    double number_;
};

typedef decimal_double fund_type;

// Writes str(1).
std::ostream& operator<<(std::ostream& os, const decimal_double& value);
