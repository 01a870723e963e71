#pragma once
// The voice codecs of a call: G.711 mu-law (payload 0) and A-law (8) computed here, G.729a
// (18) over the bcg729 library, and iLBC (98) over a library with the usual iLBC entry points
// ("initEncode", "iLBC_encode", "initDecode", "iLBC_decode") loaded at first use from the
// program folder. The sound devices always see 8000 Hz 16-bit mono PCM; a codec turns one
// frame of it into payload bytes and back. Main thread or the call's audio thread; one
// TCodecs per call.
#include "platform/AudioDevices.h"
#include "platform/SysUtils.h"

#include <QByteArray>
#include <QString>

#include <functional>
#include <memory>

// Receives decoded PCM.
using TWriteProcedure = std::function<void(const char *aBuf, int aSize)>;

// The codec errors ("Codec Not Suported", "Unable to Load DLL ...").
class ECodecError : public Exception
{
public:
    using Exception::Exception;
};

class TCodec
{
public:
    virtual ~TCodec() = default;
    virtual void Activate() { FActivated = true; }
    // Appends one encoded frame of aSize PCM bytes to aOut.
    virtual void Encode(QByteArray &aOut, const char *aData, int aSize);
    // Decodes one payload; aPackedLostCount packets were lost before it.
    virtual void Decode(const char *aData, int aSize, int aPackedLostCount, const TWriteProcedure &aWriteProc);
    virtual bool GetSupported() { return true; }
    bool Suported() { return GetSupported(); }

    bool FActivated = false;
    int DurationMs = 20;
    int EncodedSize = 160;
    double BitrateKbts = -1.0;
};

class Tg711uCodec : public TCodec
{
public:
    Tg711uCodec();
    void Encode(QByteArray &aOut, const char *aData, int aSize) override;
    void Decode(const char *aData, int aSize, int aPackedLostCount, const TWriteProcedure &aWriteProc) override;

private:
    QByteArray FDecoded;
};

class Tg711aCodec : public TCodec
{
public:
    Tg711aCodec();
    void Encode(QByteArray &aOut, const char *aData, int aSize) override;
    void Decode(const char *aData, int aSize, int aPackedLostCount, const TWriteProcedure &aWriteProc) override;

private:
    QByteArray FDecoded;
};

class Tg729Codec : public TCodec
{
public:
    Tg729Codec();
    ~Tg729Codec() override;
    void Activate() override;
    // 160 PCM bytes (80 samples) give 10 bytes; a shorter input is padded with silence.
    void Encode(QByteArray &aOut, const char *aData, int aSize) override;
    // One concealment frame for any loss, then every 10-byte frame; a remainder under 10
    // bytes is a lost frame (concealment).
    void Decode(const char *aData, int aSize, int aPackedLostCount, const TWriteProcedure &aWriteProc) override;
    // True when the program was built with the G.729 library.
    bool GetSupported() override;

private:
    struct TState;
    std::unique_ptr<TState> FState;
};

// The iLBC library's entry points (30 ms mode, enhancer on).
struct TIlbcLibrary;

class TilbcCodec : public TCodec
{
public:
    TilbcCodec();
    ~TilbcCodec() override;
    void Activate() override;
    // 480 PCM bytes (240 samples) give 50 bytes; a shorter input is padded with silence.
    void Encode(QByteArray &aOut, const char *aData, int aSize) override;
    // Up to 3 concealment frames for the lost packets, then the payload's first 50 bytes; a
    // payload under 50 bytes counts as one more lost packet.
    void Decode(const char *aData, int aSize, int aPackedLostCount, const TWriteProcedure &aWriteProc) override;
    // True when the library loads from the program folder with all four entry points.
    bool GetSupported() override;

private:
    void DecodeFrame(const unsigned char *aBytes, int aMode, const TWriteProcedure &aWriteProc);
    std::shared_ptr<TIlbcLibrary> FLib;
    std::unique_ptr<double[]> FEncoderState;
    std::unique_ptr<double[]> FDecoderState;
};

// The file name of the iLBC library in the program folder.
inline const QString kIlbcLibraryName = QStringLiteral("libilbc.so");
// The folder the iLBC library is loaded from: the program's own unless set (tests).
QString CodecLibraryFolder();
void SetCodecLibraryFolder(const QString &aFolder);

class TCodecs
{
public:
    TCodecs() = default;
    ~TCodecs() { Close(); }
    TCodecs(const TCodecs &) = delete;
    TCodecs &operator=(const TCodecs &) = delete;

    // Whether payload type aCodecID can be used here; never raises.
    static bool CheckCodec(int aCodecID, const QString &aExName = QString());
    // The device format of every codec: 8000 Hz, 16 bit, mono.
    static bool FillPCM(TWaveFormat &aFormat);
    // The device format of a codec; false for an id without a codec.
    static bool FillWaveFormatEx(int aCodecID, const QString &aExName, TWaveFormat &aFormat);

    // Opens the codec the SDP exchange chose; aFormat gets the device format. Raises
    // ECodecError; after a failure no codec is active.
    void Open(int aCodecID, const QString &aExName, TWaveFormat &aFormat);
    void Close() noexcept;
    // Only with an active codec.
    void Encode(QByteArray &aOut, const char *aData, int aSize) { FActiveCodec->Encode(aOut, aData, aSize); }
    void Decode(const TWriteProcedure &aWriteProc, const char *aData, int aSize, int aPackedLostCount)
    {
        FActiveCodec->Decode(aData, aSize, aPackedLostCount, aWriteProc);
    }

    // "g711u", "g711a", "g729a", "ilbc"; empty without an active codec.
    QString ActiveCodecSmallCaption() const;
    int ActiveCodecID() const { return FActiveCodecID; }
    const QString &ActiveCodecName() const { return FActiveCodecName; }
    TCodec *ActiveCodecObj() const { return FActiveCodec.get(); }

private:
    int FActiveCodecID = -1;
    QString FActiveCodecName;
    std::unique_ptr<TCodec> FActiveCodec;
};

// The voice level meter: the mean absolute sample of aSize bytes of 16-bit samples shows at
// once when it is above aPrevLevel; otherwise the level decays ((aPrevLevel * 0.9 + mean)
// div 2). An empty buffer decays towards 0.
int CalcVoiceLevel(int aPrevLevel, const char *aData, int aSize);
// The call's PCM format.
void FillPCMWaveFormat(TWaveFormat &aFormat);
