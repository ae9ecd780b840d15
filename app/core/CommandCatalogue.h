/*
 * Gives the main window one shared set of named 16-bit command words and fixed parameter values
 * for its Set buttons; being inline constexpr, each constant has a single definition however many
 * files include it.
 */
#pragma once

// The camera's command codes of the main window's Set buttons, and their
// fixed parameters. Data Tx Mode (kCmdDataTxMode) and the download commands
// are named with the status decoding and the download code.

inline constexpr unsigned short CMD_IMAGE_OPERATION = 0x2012;
inline constexpr unsigned short CMD_IMAGE_MIRROR = 0x2022;
inline constexpr unsigned short CMD_IMAGE_FLIP = 0x2023;
inline constexpr unsigned short CMD_IMAGE_INVERT = 0x2024;
inline constexpr unsigned short CMD_CALI_EXECUTE = 0x2030;
inline constexpr unsigned short CMD_CALI_MODE = 0x2031;
inline constexpr unsigned short CMD_CALI_INTERVAL = 0x2032;
inline constexpr unsigned short CMD_AGC_MODE = 0x2100;
inline constexpr unsigned short CMD_AGC_ADAPT_FRAME = 0x2101;
inline constexpr unsigned short CMD_AGC_MIN_TEMP = 0x2102;
inline constexpr unsigned short CMD_AGC_MAX_TEMP = 0x2103;
inline constexpr unsigned short CMD_IDE_LEVEL = 0x2110;
inline constexpr unsigned short CMD_COLOR_PALETTE = 0x2113;
inline constexpr unsigned short CMD_PARAMETER_SET = 0x21B0;
inline constexpr unsigned short CMD_ZOOM_MOVE = 0x2200;
inline constexpr unsigned short CMD_FOV = 0x2201;
inline constexpr unsigned short CMD_ZOOM_POSITION = 0x2203;
inline constexpr unsigned short CMD_ZOOM_STOP = 0x2204;
inline constexpr unsigned short CMD_ZOOM_STOP_AND_AF = 0x2205;
inline constexpr unsigned short CMD_FOCUS_MOVE = 0x2210;
inline constexpr unsigned short CMD_FOCUS_POSITION = 0x2212;
inline constexpr unsigned short CMD_FOCUS_STOP = 0x2213;
inline constexpr unsigned short CMD_AF_EXECUTE = 0x2220;
inline constexpr unsigned short CMD_AF_FOCUS_OFFSET = 0x2221;
inline constexpr unsigned short CMD_INFO_DISPLAY = 0x2300;
inline constexpr unsigned short CMD_TEMP_USER_OFFSET = 0x2301;
inline constexpr unsigned short CMD_EMISSIVITY = 0x2302;

// The parameter the Param Save button pairs with CMD_PARAMETER_SET.
inline constexpr unsigned short PARAMETER_SET_UPDATE = 2;   // "Param Save": the "2:Update" action
inline constexpr unsigned short ZOOM_IN = 1;
inline constexpr unsigned short ZOOM_OUT = 2;
// Focus directions are 1 and 0, not 1 and 2 as for zoom, so the zoom and focus values are not
// interchangeable even though both use 1.
inline constexpr unsigned short FOCUS_FAR = 1;    // "+"
inline constexpr unsigned short FOCUS_NEAR = 0;   // "-"
// The three field-of-view choices take 1 to 3; 0 has no name here.
inline constexpr unsigned short FOV_WIDE = 1;
inline constexpr unsigned short FOV_MEDIUM = 2;
inline constexpr unsigned short FOV_NARROW = 3;
// Single-bit flags that combine with |: temperature plus centre mark is 0x0001 | 0x0004 = 0x0005,
// which sendCmdLogLine writes as "0x0005 (5)".
inline constexpr unsigned short INFO_TEMP = 1u << 0;
inline constexpr unsigned short INFO_COLOR_BAR = 1u << 1;
inline constexpr unsigned short INFO_CENTER_MARK = 1u << 2;
inline constexpr unsigned short INFO_MIN_MAX_MARK = 1u << 3;
