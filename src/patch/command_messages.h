// The fixed message texts of patch commands, shared by the command line's
// reading and the data field's execution.
#pragma once

#include <string_view>

namespace welpor {

constexpr std::string_view kUnableToConvertOffset = "Unable to convert offset.";
constexpr std::string_view kUnableToConvertDataValue = "Unable to convert data value.";
constexpr std::string_view kUnableToConvertPictureIndex = "Unable to convert picture index.";
constexpr std::string_view kNumberFollowedByQuote =
    "Didn't understand number followed by quote mark.";
constexpr std::string_view kStringNotClosed = "Quoted string does not end with quote mark.";
constexpr std::string_view kNoDataValue = "Didn't find a data value to convert.";
constexpr std::string_view kFileTooSmall = "File is smaller than requested offset.";
constexpr std::string_view kReplaceAfterInsertDelete =
    "Replace following insert/delete is error-prone.\nPlease reorder the patch commands.";
constexpr std::string_view kOffsetWentBack =
    "Offset smaller than previous offset.\nPlease order edit in increasing order of offsets.";

}  // namespace welpor
