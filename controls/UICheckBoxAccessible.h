#pragma once

// The check box as assistive technology reads it: a check box named by its caption, with its
// state, that a toggle (or press) action ticks or unticks as a tap does.

class UICheckBox;

void installCheckBoxAccessibility();
