#pragma once

#include <QByteArray>

// Comparison of secrets whose duration tells nothing about how much of a guess was right.
class ConstantTime {
public:
    // True when both are equal and not empty; reads every byte of expected whatever is given.
    static bool equals(const QByteArray& given, const QByteArray& expected)
    {
        unsigned char difference = given.size() == expected.size() ? 0 : 1;
        for (qsizetype i = 0; i < expected.size(); ++i)
            difference |=
                static_cast<unsigned char>(expected.at(i) ^ (i < given.size() ? given.at(i) : 0));
        return difference == 0 && !expected.isEmpty();
    }
};
