#pragma once

#include <QVariant>
#include <optional>

// A stored value as a finite number: numbers as they are, texts that read as a number
// (blanks around allowed); nullopt for a null, any other text, or an infinite value.
std::optional<double> NumberValue(const QVariant& v);
