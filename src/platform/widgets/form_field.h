#pragma once

// A widget whose value a FormScope can validate. validate() shows or clears the field's own
// message and answers whether the value passed.
class FormField {
public:
    virtual ~FormField() = default;
    virtual bool validate() = 0;
};
