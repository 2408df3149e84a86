// The registry switch "DisableZKInstall" that keeps a machine from installing the sensor.
#pragma once

// True exactly when the switch reads as the 32-bit number 1; any failure to read it is logged
// at DEBUG and counts as "not disabled".
bool IsSensorInstallDisabled();
