#pragma once

#include <QtGlobal>

// The bytes the TQ-480-VNX speaks over its serial line, in one place for the upload
// plan, the exchange engine and the device model.
namespace Protocol {

// The upload: the start byte and its answer, then every parameter byte (count, delay,
// option, channel) answered with ParameterAnswer and every string byte with DataAnswer.
inline constexpr quint8 StartByte = 238;
inline constexpr quint8 StartAnswer = 10;
inline constexpr quint8 ParameterAnswer = 9;
inline constexpr quint8 DataAnswer = 6;

// The firmware check: the device in programming mode answers 251 with 1.
inline constexpr quint8 FirmwareQuery = 251;
inline constexpr quint8 FirmwareAnswer = 1;

// Resets the device to its factory settings; no answer.
inline constexpr quint8 FactoryReset = 250;

// The channel query: "?" then "A"; the device answers with the channel's digit.
inline constexpr char ChannelQuery = '?';
inline constexpr char ChannelQuerySecond = 'A';

// The device's pace for the short exchanges: a pause after each byte that has no answer
// and between the reads of the channel answer.
inline constexpr int ShortPauseMs = 5;
inline constexpr int ChannelReads = 10;

// How long the device may take to answer one byte of the upload or the firmware check.
inline constexpr int DefaultTimeoutMs = 3000;

} // namespace Protocol
