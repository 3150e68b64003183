// The KPL command strings of the label frame, each written once here.
#pragma once

namespace kavro::kpl {

// Label headers: the first label of a document clears the printer's image
// memory and prints normally; later labels just open.
inline constexpr char kFirstLabelHeader[] = "^XA^MCY^LRN\r\n";
inline constexpr char kLabelHeader[] = "^XA\r\n";
// Ends a label that text output began when its page is never sent.
inline constexpr char kLabelEnd[] = "^XZ\r\n";
// The empty label that ends a document and returns the printer to normal printing.
inline constexpr char kResetLabel[] = "^XA^MCY^LRN^XZ\r\n";

inline constexpr char kCopiesStart[] = "\r\n^PQ";
inline constexpr char kCopiesEnd[] = ",0,1,Y\r\n";

// Graphic fields.
inline constexpr char kFieldOrigin[] = "^FO";
inline constexpr char kComma[] = ",";
inline constexpr char kBinaryField[] = "^GFB,";
inline constexpr char kArchiveField[] = "^GFC,";
inline constexpr char kCrLf[] = "\r\n";
inline constexpr char kHexOrigin[] = "\r\n^FO";
inline constexpr char kAbortMessage[] = "Abort or Cancel hit\r\n";

// Closing sequences; the "Delta" forms end the first label of a difference
// document and switch the printer to keeping its image and printing reversed.
inline constexpr char kCloseBinary[] = "\r\n^FS\r\n^XZ\r\n";
inline constexpr char kCloseBinaryDelta[] = "\r\n^FS\r\n^MCN^LRY^XZ\r\n";
inline constexpr char kCloseHex[] = "\r\n^IMTMP^FS\r\n^XZ\r\n";
inline constexpr char kCloseHexDelta[] = "\r\n^IMTMP^FS\r\n^MCN^LRY^XZ\r\n";

// Comment lines of the DebugComments option.
inline constexpr char kFxStartDoc[] = "^FXDrvStartDoc^FS\r\n";
inline constexpr char kFxStartPage[] = "^FXDrvStartPage^FS\r\n";
inline constexpr char kFxSendPage[] = "^FXDrvSendPage^FS\r\n";
inline constexpr char kFxDeltaing[] = "^FX     Deltaing^FS\r\n";
inline constexpr char kFxCrop[] = "^FX     Crop^FS\r\n";
inline constexpr char kFxBinaryOutput[] = "^FX     Binary Output^FS\r\n";
inline constexpr char kFxNonCompressed[] = "^FX          Non Compressed^FS\r\n";
inline constexpr char kFxAsciiOutput[] = "^FX     ASCII Output^FS\r\n";
inline constexpr char kFxCompression[] = "^FX     Compression^FS\r\n";
inline constexpr char kFxCompressed[] = "^FX          Compressed^FS\r\n";
inline constexpr char kFxEndDoc[] = "^FXDrvEndDoc^FS\r\n";
inline constexpr char kFxEscape[] = "^FXDrvEscape^FS\r\n";
inline constexpr char kFxPassThrough[] = "^FX     PASSTHROUGH^FS\r\n";
inline constexpr char kFxTextOut[] = "^FXDrvTextOut^FS\r\n";
inline constexpr char kFxSendToGdi[] = "^FXSend to GDI^FS\r\n";

// A document whose name begins with these 15 characters carries the
// application's own printer commands.
inline constexpr char16_t kPassThroughDocName[] = u"KPL PASSTHROUGH";

}  // namespace kavro::kpl
