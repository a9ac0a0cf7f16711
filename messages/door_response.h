#pragma once
// The reply document shared by the door-lock, member-card and hand-tag interfaces: one line,
// root DoorResponse, one child per field in a fixed order, UTF-8 on the wire with one NUL after.
#include <initializer_list>
#include <string>
#include <string_view>
#include <utility>

#include "host/connection.h"

using TResponseField = std::pair<std::u16string_view, std::u16string_view>;  // tag, value

// "<DoorResponse><Tag>value</Tag>...</DoorResponse>". Values are escaped for XML (&, <, >), so
// a device or request text can never break the document or forge elements in it.
std::u16string RenderDoorResponse(std::initializer_list<TResponseField> fields);

// `value` with "&", "<" and ">" written as entities. Also right for GBK text, whose second
// bytes are never one of those three.
std::u16string XmlEscaped(std::u16string_view value);
std::string XmlEscaped(std::string_view value);

// Writes the UTF-8 bytes of `document` and one NUL in a single write; raises std::system_error.
void WriteResponse(TConnection& connection, const std::u16string& document);

// WriteResponse; a failed write is logged as the error's message alone and the request goes on.
void SendResponse(TConnection& connection, const std::u16string& document);
