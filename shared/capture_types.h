#pragma once
// The bits of the add-in contract's DataType and ActionType, which the add-ins set and the host
// reads after a capture (the enumerations NorvikDataType and NorvikActionType).
#include <cstdint>

namespace norvik {

// NorvikDataType: what a capture holds.
enum NorvikDataType : int32_t {
  kDataHpgl2 = 0x01,           // HP-GL/2 in HPGL2Data (bytes or command strings)
  kDataPcl = 0x02,             // PCL raster bytes in HPPCLData
  kDataAppendCommands = 0x04,  // append the command strings to the active plotter document
  kDataWaveform = 0x08,        // one waveform
  kDataImageFile = 0x20,       // an image file at BMPfilePath
  kDataWaveforms = 0x40,       // several waveforms
};

// NorvikActionType: what the host does with it.
enum NorvikActionType : int32_t {
  kActionNewDocument = 0x01,    // open a new document
  kActionAppend = 0x02,         // append to the active document (HP-GL/2 data only)
  kActionWaveformData = 0x04,   // waveform data delivered
  kActionClearedBefore = 0x18,  // bits 8 and 16, cleared by the host before every capture
};

}  // namespace norvik
