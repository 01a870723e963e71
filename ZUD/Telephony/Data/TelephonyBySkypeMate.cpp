/*
 * Drives a USB phone through a library loaded at run time and turns its events into key presses
 * and call states of the telephony base class. TryToConnect loads the library, opens the device
 * and reads the version that selects the model's requests. Requests leave through CallDevice;
 * events come back through SkypeMateCallback and MessageFromDevice, which hands them to
 * handle_message_from_usb on the main thread. Timers settle what one event can't decide, such as
 * whether dialling has ended or a hang-up is a flash. The handlers share the channel, handset,
 * speaker and digit-count fields, so the order of their updates matters.
 */
#include "ZUD/Telephony/Data/TelephonyBySkypeMate.h"

#include "SDK/Log.h"
#include "platform/IniFile.h"
#include "platform/Messages.h"

#include <QCoreApplication>
#include <QDir>
#include <QFileInfo>

#include <dlfcn.h>
#include <link.h>

#include <algorithm>

namespace {

constexpr const char *kLibName = "libYLUSBTEL.so";
constexpr const char *kSupportedVersion = "2.0.X.X";

// Timer ids on the driver's window. TimerFired gets them back in WParam and switches on them, so
// each must stay distinct.
constexpr unsigned kTimerDigits = 10001;
constexpr unsigned kTimerPSTNRing = 10002;
constexpr unsigned kTimerPSTNDown = 10003;
constexpr unsigned kTimerHangUp = 10004;
constexpr unsigned kTimerIdleDown = 10005;

// Requests.
constexpr std::uint32_t kOpen = 0;
constexpr std::uint32_t kClose = 65535;
constexpr std::uint32_t kGetVersion = 8193;
constexpr std::uint32_t kGetMicName = 8196;
constexpr std::uint32_t kGetSpeakName = 8195;
constexpr std::uint32_t kGetB2KChannel = 8217;
constexpr std::uint32_t kGetB3KChannel = 8223;
constexpr std::uint32_t kGetB1KChannel = 4117;
constexpr std::uint32_t kReady = 4097;
constexpr std::uint32_t kCallOut = 4100;
constexpr std::uint32_t kRingBack = 4101;
constexpr std::uint32_t kTalking = 4102;
constexpr std::uint32_t kCallFailed = 8232;
constexpr std::uint32_t kCallIn = 4099;
constexpr std::uint32_t kOutTalk = 4103;
constexpr std::uint32_t kOpenSpeaker = 265;
constexpr std::uint32_t kCloseSpeaker = 521;
constexpr std::uint32_t kW1DHandFree = 8214;
constexpr std::uint32_t kOpenSignal = 263;
constexpr std::uint32_t kCloseSignal = 519;
constexpr std::uint32_t kGetRingNo = 4105;
constexpr std::uint32_t kSetRing = 8201;
constexpr std::uint32_t kGetVolume = 8197;
constexpr std::uint32_t kSetVolume = 8199;

// Pairs a request code with its name, for log lines only; the device gets just the number.
struct TRequestName
{
    std::uint32_t Code;
    const char *Name;
};
constexpr TRequestName kRequestNames[] = {
    {kClose, "YL_IOCTL_CLOSE_DEVICE"},      {kGetVersion, "YL_IOCTL_GET_PHONEVERSION"},
    {kGetMicName, "YL_IOCTL_GET_MICNAME"},  {kGetSpeakName, "YL_IOCTL_GET_SPEAKNAME"},
    {kGetB2KChannel, "YL_IOCTL_GET_B2KCURRENTCHANNEL"}, {kGetB3KChannel, "YL_IOCTL_GET_B3GCURRENTCHANNEL"},
    {kGetB1KChannel, "YL_IOCTL_GEN_GETCHANNEL"}, {kReady, "YL_IOCTL_GEN_READY"},
    {kCallOut, "YL_IOCTL_GEN_CALLOUT"},     {kRingBack, "YL_IOCTL_GEN_RINGBACK"},
    {kTalking, "YL_IOCTL_GEN_TALKING"},     {kCallFailed, "YL_IOCTL_GEN_CALLFAILED"},
    {kCallIn, "YL_IOCTL_GEN_CALLIN"},       {kOutTalk, "YL_IOCTL_GEN_OUTTALK"},
    {kOpenSpeaker, "YL_IOCTL_OPEN_SPEAKER"}, {kCloseSpeaker, "YL_IOCTL_CLOSE_SPEAKER"},
    {kW1DHandFree, "YL_IOCTL_SET_W1DHANDFREE"}, {kOpenSignal, "YL_IOCTL_OPEN_SIGNAL"},
    {kCloseSignal, "YL_IOCTL_CLOSE_SIGNAL"}, {kGetRingNo, "YL_IOCTL_GEN_GETRINGNO"},
    {kSetRing, "YL_IOCTL_SET_RING"},        {kGetVolume, "YL_IOCTL_GET_SPEAKVOLUME"},
    {kSetVolume, "YL_IOCTL_SET_SPEAKVOLUME"},
};

// A code without a table entry is logged as its number. The channel switch requests are such
// codes, so a failed B2K switch shows up as 8218.
QString RequestName(std::uint32_t aCode)
{
    for (const TRequestName &r : kRequestNames)
        if (r.Code == aCode)
            return QString::fromLatin1(r.Name);
    return QString::number(aCode);
}

// Callback messages: id and log text.
struct TMessageName
{
    std::int32_t Id;
    const char *Text;
};
// Ids 11 and 19 have no entry because handle_message_from_usb leaves their log lines to KeyDown
// and DockChanged.
constexpr TMessageName kMessageNames[] = {
    {-2, "YL_CALLBACK_MSG_WARNING"},       {-1, "YL_CALLBACK_MSG_ERROR"},
    {0, "YL_CALLBACK_MSG_USBPHONE_VERSION"}, {1, "YL_CALLBACK_MSG_USBPHONE_SERIALNO"},
    {2, "YL_CALLBACK_MSG_DIGIT_PRESSED"},  {3, "YL_CALLBACK_MSG_KEYBUF_CHANGED"},
    {4, "YL_CALLBACK_GEN_KEYDOWN"},        {5, "YL_CALLBACK_MSG_KEYUP "},
    {6, "YL_CALLBACK_MSG_OFFHOOK"},        {7, "YL_CALLBACK_GEN_HANGUP"},
    {10, "YL_CALLBACK_GEN_KEYBUF_CHANGED"}, {12, "YL_CALLBACK_GEN_OFFHOOK"},
    {13, "YL_CALLBACK_MSG_HANGUP"},        {14, "YL_CALLBACK_GEN_INUSB"},
    {15, "YL_CALLBACK_GEN_INPSTN"},        {16, "YL_CALLBACK_GEN_PSTNRING_START"},
    {17, "YL_CALLBACK_GEN_PSTNRING_STOP"}, {18, "!!!!!!!!!!!!!YL_CALLBACK_GEN_PSTN_BUSY"},
};

QString MessageText(std::int32_t aId)
{
    for (const TMessageName &m : kMessageNames)
        if (m.Id == aId)
            return QString::fromLatin1(m.Text);
    return QStringLiteral("UnknownMsg");
}

// Handset keys: code, log name, the key it gives (spkUnknown: handled apart or log only).
struct TKeyName
{
    int Code;
    const char *Name;
    // With spkUnknown, KeyDown passes no key on from the table; codes 20, 143, 114 and 115 get
    // their action from its switch instead.
    TSysPhoneKeys Key;
};
// Many keys have two codes, one from a low range and one from 128 up: 0 and 129 both give spk1. A
// new code needs a row here even if KeyDown handles it by number, since KeyDown drops codes it
// can't find.
constexpr TKeyName kKeyNames[] = {
    {0, "KEY1_1", spk1},         {129, "KEY_1", spk1},       {1, "KEY1_2", spk2},       {130, "KEY_2", spk2},
    {2, "KEY1_3", spk3},         {131, "KEY_3", spk3},       {16, "KEY1_4", spk4},      {132, "KEY_4", spk4},
    {17, "KEY1_5", spk5},        {133, "KEY_5", spk5},       {18, "KEY1_6", spk6},      {134, "KEY_6", spk6},
    {32, "KEY1_7", spk7},        {135, "KEY_7", spk7},       {33, "KEY1_8", spk8},      {136, "KEY_8", spk8},
    {34, "KEY1_9", spk9},        {137, "KEY_9", spk9},       {49, "KEY1_0", spk0},      {128, "KEY_0", spk0},
    {48, "KEY1_STAR", spkStar},  {139, "KEY_STAR", spkStar}, {50, "KEY1_POUND", spkPound}, {140, "KEY_POUND", spkPound},
    {51, "KEY1_UP", spkArrowUp}, {142, "KEY_UP", spkArrowUp}, {36, "KEY1_DOWN", spkArrowDown}, {141, "KEY_DOWN", spkArrowDown},
    {3, "KEY1_SEND", spkAccept}, {145, "KEY_SEND", spkAccept}, {19, "KEY1_END", spkReject},
    {151, "KEY_VDOWN", spkVolumeDown}, {152, "KEY_VUP", spkVolumeUp}, {153, "KEY_HOLD", spkHold},
    {20, "KEY1_CLEAR", spkUnknown}, {143, "KEY_CLEAR", spkUnknown}, {114, "KEY_FLASH", spkUnknown},
    {115, "KEY_HANDFREE", spkUnknown}, {4, "KEY1_OUT", spkUnknown}, {35, "KEY1_IN", spkUnknown},
    {96, "KEY_VOIP_CALLS", spkUnknown}, {97, "KEY_SEND_VOIP", spkUnknown}, {98, "KEY_SEND_PSTN", spkUnknown},
    {112, "KEY_IN", spkUnknown}, {113, "KEY_OUT or KEY_MUTE", spkUnknown}, {116, "KEY_CONTACTS", spkUnknown},
    {117, "KEY_CALLS", spkUnknown}, {118, "KEY_VIDEO", spkUnknown}, {119, "KEY_RING", spkUnknown},
    {120, "KEY_HEADSET", spkUnknown}, {146, "KEY_CENTER", spkUnknown}, {147, "KEY_HOT", spkUnknown},
    {148, "KEY_WEB", spkUnknown}, {149, "KEY_HELP", spkUnknown}, {150, "KEY_SHOP", spkUnknown},
    {154, "KEY_VOL", spkUnknown}, {155, "KEY_REDIAL", spkUnknown}, {176, "KEY_STOP", spkUnknown},
};

// The result points into the constant table, so it stays valid and must not be freed. An unlisted
// code gives null.
const TKeyName *FindKey(int aCode)
{
    for (const TKeyName &k : kKeyNames)
        if (k.Code == aCode)
            return &k;
    return nullptr;
}

// Version ranges of the model names, first match wins.
struct TModelRange
{
    // Both ends belong to the range.
    quint32 From, To;
    const char *Name;
};
// The ranges don't overlap at present, so their order has no effect yet. USB B2K has two rows
// because the USB B3K range 1344 to 1391 lies between its halves. Versions in a gap, such as 470,
// keep the plain name USB.
constexpr TModelRange kModels[] = {
    {256, 399, "USB P1K"},     {4096, 4351, "USB P1KH"},  {4352, 4383, "USB P6SH"},  {400, 415, "USB P6K"},
    {416, 431, "USB P6S"},     {448, 463, "USB P9R"},     {432, 447, "USB M2K"},     {2560, 2687, "USB P5D"},
    {2688, 2735, "USB P8D"},   {2736, 2815, "USB W1D"},   {4384, 4415, "USB P8DH"},  {512, 559, "USB P2K"},
    {560, 767, "USB P4K"},     {768, 815, "USB P9K"},     {816, 1279, "USB P4V"},    {1280, 1311, "USB B1K"},
    {1312, 1343, "USB B2K"},   {1392, 1423, "USB B2K"},   {1344, 1391, "USB B3K"},   {1536, 1545, "USB CTI_T1"},
    {1546, 1791, "USB CTI_T2"}, {1792, 2047, "USB CTI_B1"}, {2048, 2303, "USB ACR_T1"}, {4608, 4671, "USB T4K"},
};

bool In(quint32 aValue, quint32 aFrom, quint32 aTo) { return aValue >= aFrom && aValue <= aTo; }

// The version at the end of the loaded library's shared-object name ("....so.2.0.3.1").
QString SharedObjectVersion(void *aHandle)
{
    // The link map gives access to the dynamic section of the library as loaded, so the version
    // comes from the mapped file itself and not from the path it was opened by.
    link_map *map = nullptr;
    if (dlinfo(aHandle, RTLD_DI_LINKMAP, &map) != 0 || !map || !map->l_ld)
        return QString();
    const char *strtab = nullptr;
    ElfW(Xword) soname = 0;
    bool hasName = false;
    // The entries may come in either order, and DT_SONAME holds only an offset into the string
    // table. Both are therefore collected first and joined after the loop.
    for (const ElfW(Dyn) *d = map->l_ld; d->d_tag != DT_NULL; ++d) {
        if (d->d_tag == DT_STRTAB)
            strtab = reinterpret_cast<const char *>(d->d_un.d_ptr);
        else if (d->d_tag == DT_SONAME) {
            soname = d->d_un.d_val;
            hasName = true;
        }
    }
    if (!strtab || !hasName)
        return QString();
    // For libYLUSBTEL.so.2.0.3.1 the marker is found at 11, and the text from 15 on is 2.0.3.1. A
    // name without the marker gives an empty string, which LoadDll treats as unsupported.
    const QString name = QString::fromLocal8Bit(strtab + soname);
    const qsizetype at = name.indexOf(QLatin1String(".so."));
    return at < 0 ? QString() : name.mid(at + 4);
}

// Entry point that TryToConnect gives to the library, with the driver's address as aUser.
// Exceptions are caught and logged here because they must not unwind into the library's own
// frames.
extern "C" void SkypeMateCallback(std::int32_t aMsg, std::intptr_t aValue, std::intptr_t aUser)
{
    try {
        if (aUser)
            reinterpret_cast<TBaseTelephonyBySkypeMate *>(aUser)->MessageFromDevice(aMsg, aValue);
    } catch (...) {
        LogException(QStringLiteral("SkypeMateCallback"), std::current_exception());
    }
}

} // namespace

// Derives everything model-specific from the version number alone. For 1400 it gives USB B2K,
// BFamily and sckB2K; for 2780 it gives USB W1D with speaker, call button and IsDualPhones.
// Version 0, used when the version can't be read, gives the name USB and sets none of the flags
// assigned here.
TSkypeMateModel SkypeMateModel(quint32 aVersion)
{
    TSkypeMateModel m;
    m.ModelName = QStringLiteral("USB");
    for (const TModelRange &r : kModels)
        if (In(aVersion, r.From, r.To)) {
            m.ModelName = QString::fromLatin1(r.Name);
            break;
        }
    // DeviceName equals ModelName except in the 4608 to 4671 range, where it is spelled with a
    // hyphen further down.
    m.DeviceName = m.ModelName;
    const quint32 v = aVersion;
    // The hole from 432 to 447 is the USB M2K, which gets no call button. DigitPressed relies on
    // this flag: without a call button, a pause in dialling places the call.
    if (In(v, 256, 463) && !In(v, 432, 447))
        m.HasCallButton = true;
    else if (In(v, 2688, 2735))
        m.HasCallButton = true;
    else if (In(v, 512, 1279))
        m.HasSpeaker = true;
    else if (In(v, 1280, 1423))
        m.BFamily = true;
    else if (In(v, 2736, 2815)) {
        m.W1D = true;
        m.HasSpeaker = true;
        m.HasCallButton = true;
    } else if (In(v, 4608, 4671))
        m.DeviceName = QStringLiteral("USB-T4K");
    // Covers only the upper part of the W1D range, from 2768, together with the T4K range.
    m.IsDualPhones = In(v, 2768, 2815) || In(v, 4608, 4671);
    // Whatever is left of the B family, 1280 to 1311, falls through to sckB1K. Other models keep
    // the default Channel.
    if (m.BFamily)
        m.Channel = In(v, 1312, 1343) || In(v, 1392, 1423) ? sckB2K : (In(v, 1344, 1391) ? sckB3K : sckB1K);
    return m;
}

QString SkypeMateChannelName(int aChannel)
{
    switch (aChannel) {
    case 0: return QStringLiteral("PSTN");
    case 1: return QStringLiteral("USB");
    case 2: return QStringLiteral("USB_ONLY");
    default: return QStringLiteral("UNKNOWN=") + QString::number(aChannel);
    }
}

// Compares the parts as numbers, place by place over the pattern. Places missing from the version
// count as 0, so 2 matches 2.0.X.X, and places beyond the pattern are ignored. Text that isn't a
// number also counts as 0.
bool SkypeMateVersionMatches(const QString &aVersion, const QString &aPattern)
{
    const QStringList version = aVersion.split(QLatin1Char('.'));
    const QStringList pattern = aPattern.split(QLatin1Char('.'));
    for (qsizetype i = 0; i < pattern.size(); ++i) {
        if (pattern[i].compare(QLatin1String("X"), Qt::CaseInsensitive) == 0)
            continue;
        const int have = i < version.size() ? version[i].toInt() : 0;
        if (have != pattern[i].toInt())
            return false;
    }
    return true;
}

// ---------------------------------------------------------------- the driver

TBaseTelephonyBySkypeMate::TBaseTelephonyBySkypeMate(TTelephonyEvents *aOwner) : TBaseTelephony(aOwner)
{
    FLibName = QString::fromLatin1(kLibName);
    // The window exists for the timers: WndProc ignores every message but WM_TIMER. Without it
    // TryToConnect refuses to open the device.
    FWindowHandle = AllocateHWnd([this](TMessage &aMsg) { WndProc(aMsg); });
}

TBaseTelephonyBySkypeMate::~TBaseTelephonyBySkypeMate()
{
    // The order matters. The window goes first and its handle is zeroed, so StartTimer and
    // StopTimer do nothing from here on. Disconnect needs the library still loaded to send kClose,
    // so UnloadDll comes last.
    FLifetime.Close();
    if (FWindowHandle)
        DeallocateHWnd(FWindowHandle);
    FWindowHandle = 0;
    // An exception leaving a destructor would end the program, so it is logged and the library is
    // still unloaded.
    try {
        Disconnect();
    } catch (...) {
        LogException(QStringLiteral("TBaseTelephonyBySkypeMate.Destroy"), std::current_exception());
    }
    UnloadDll();
}

QString TBaseTelephonyBySkypeMate::LibraryPath() const
{
    const QString folder = LibFolder.isEmpty() ? QCoreApplication::applicationDirPath() : LibFolder;
    return QDir(QDir(folder).absolutePath()).filePath(FLibName);
}

// Returns true once the entry point is resolved, and at once on later calls. The version is
// checked on the first load and the verdict kept, so an unsupported library isn't opened again on
// each attempt.
bool TBaseTelephonyBySkypeMate::LoadDll()
{
    if (FYL_DeviceIoControl)
        return true;
    const QString path = LibraryPath();
    if (!QFileInfo(path).isAbsolute() || !QFileInfo::exists(path)) {
        // With the file gone the old verdict is dropped, so a library put there later is checked
        // afresh.
        FDLLVersionChecked = false;
        return false;
    }
    try {
        if (!FDLLVersionChecked) {
            FLibHandle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
            if (!FLibHandle) {
                LogUsb(QStringLiteral("USBPhone LOADDLL ") + FLibName + QStringLiteral(" FAILED"));
                return false;
            }
            // The version can be read only from a loaded library, so it is opened first and closed
            // again if the version doesn't fit. If it fits, the handle is kept and the second
            // dlopen below is skipped.
            FDLLVersionText = SharedObjectVersion(FLibHandle);
            FDLLVersionSuported = !FDLLVersionText.isEmpty() &&
                                  SkypeMateVersionMatches(FDLLVersionText, QString::fromLatin1(kSupportedVersion));
            FDLLVersionChecked = true;
            if (!FDLLVersionSuported)
                UnloadDll();
        }
        if (!FDLLVersionSuported) {
            LogUsb(QStringLiteral("USBPhone DLLVERSION NOT SUPORTED ") + FLibName + QLatin1Char(' ') + FDLLVersionText);
            return false;
        }
        // Needed when the version was accepted earlier but the handle has been released since.
        if (!FLibHandle)
            FLibHandle = dlopen(QFile::encodeName(path).constData(), RTLD_NOW | RTLD_LOCAL);
        if (!FLibHandle) {
            LogUsb(QStringLiteral("USBPhone LOADDLL ") + FLibName + QStringLiteral(" FAILED"));
            return false;
        }
        FYL_DeviceIoControl = reinterpret_cast<TSkypeMateProc>(dlsym(FLibHandle, "YL_DeviceIoControl"));
        return FYL_DeviceIoControl != nullptr;
    } catch (...) {
        LogUsbException(QStringLiteral("LoadDll"), std::current_exception());
        return false;
    }
}

// The function pointer is cleared before the library is closed, as it points into it. CallDevice
// then returns false and LoadDll knows it has to load again.
void TBaseTelephonyBySkypeMate::UnloadDll()
{
    FYL_DeviceIoControl = nullptr;
    if (FLibHandle)
        dlclose(FLibHandle);
    FLibHandle = nullptr;
}

// The single way to the library's entry point. The meaning of aP1 to aP4 depends on the request: a
// value, or the address of a variable for the answer. Returns false for a refused request, an
// exception or an unloaded library, so callers need no try block for the call itself. aSilent
// hides the log line of a refusal but not that of an exception.
bool TBaseTelephonyBySkypeMate::CallDevice(std::uint32_t aCode, std::intptr_t aP1, std::intptr_t aP2, std::intptr_t aP3,
                                           std::intptr_t aP4, std::intptr_t aBytes, bool aSilent)
{
    if (!FYL_DeviceIoControl)
        return false;
    // Formats the arguments only when a line is really logged. The values are printed as pointers,
    // since many of them are addresses.
    const auto args = [&](const char *aFormat) {
        return QString::asprintf(aFormat, qPrintable(RequestName(aCode)), reinterpret_cast<void *>(aP1),
                                 reinterpret_cast<void *>(aP2), reinterpret_cast<void *>(aP3),
                                 reinterpret_cast<void *>(aP4), reinterpret_cast<void *>(aBytes));
    };
    try {
        const bool ok = FYL_DeviceIoControl(aCode, aP1, aP2, aP3, aP4, aBytes) != 0;
        if (!ok && !aSilent)
            LogUsb(args("FAILED YL(%s, %p, %p, %p, %p, %p)"));
        return ok;
    } catch (const std::exception &e) {
        LogUsb(args("exception YL(%s, %p, %p, %p, %p, %p) ") + QString::fromLocal8Bit(e.what()));
    } catch (...) {
        LogUsb(args("unknown exception!!! -> YL(%s, %p, %p, %p, %p, %p)"));
    }
    return false;
}

// May be called again and again until a phone is there: it returns true straight away if already
// connected and false if the library, the window or the device is missing.
bool TBaseTelephonyBySkypeMate::TryToConnect()
{
    try {
        if (!LoadDll())
            return false;
        if (FConnected)
            return true;
        if (!FWindowHandle)
            return false;
        std::int32_t scratch = 0;
        // FTriedToOpenDevice is passed as aSilent, so in a row of failed attempts only the first
        // is logged. A successful open or a Disconnect from a connected phone makes the next
        // failure visible again.
        if (!CallDevice(kOpen, reinterpret_cast<std::intptr_t>(&SkypeMateCallback), reinterpret_cast<std::intptr_t>(this), 0, 0,
                        reinterpret_cast<std::intptr_t>(&scratch), FTriedToOpenDevice)) {
            FTriedToOpenDevice = true;
            return false;
        }
        FTriedToOpenDevice = false;
        FConnected = true;
        ReadDeviceInfo();
        return true;
    } catch (...) {
        LogUsbException(QStringLiteral("TryToConnect "), std::current_exception());
        // An error while reading the device data leaves the driver unconnected, so
        // handle_message_from_usb drops its events.
        FConnected = false;
        return false;
    }
}

// Gives an empty string if the request fails. The library is told 32 characters, one fewer than
// the buffer holds.
QString TBaseTelephonyBySkypeMate::ReadDeviceName(std::uint32_t aCode)
{
    // 66 bytes: 32 characters and the closing NUL, which is set here whatever comes back.
    char16_t buffer[33] = {};
    if (!CallDevice(aCode, reinterpret_cast<std::intptr_t>(buffer), 32))
        return QString();
    buffer[32] = 0;
    return QString::fromUtf16(buffer);
}

// Resets the driver's picture of the phone after opening. Version has to be set first, because
// ReadCurrentChannel and the model lookup depend on it. A name that can't be read is left empty
// and doesn't stop the rest.
void TBaseTelephonyBySkypeMate::ReadDeviceInfo()
{
    quint32 version = 0;
    if (!CallDevice(kGetVersion, reinterpret_cast<std::intptr_t>(&version)))
        version = 0;
    Version = version;
    try {
        FDeviceInName = ReadDeviceName(kGetMicName);
    } catch (...) {
        LogUsbException(QStringLiteral("getDeviceInName: "), std::current_exception());
        FDeviceInName.clear();
    }
    try {
        FDeviceOutName = ReadDeviceName(kGetSpeakName);
    } catch (...) {
        LogUsbException(QStringLiteral("getDeviceOutName: "), std::current_exception());
        FDeviceOutName.clear();
    }
    const TSkypeMateModel model = SkypeMateModel(Version);
    FIsDualPhones = model.IsDualPhones;
    FCurrentChannel = ReadCurrentChannel();
    // The channel found on the device serves as the default until readFromIni or the settings
    // choose another.
    FDefaultChannel = FCurrentChannel;
    FWaitOffHookHangUp = false;
    SetHangUp(false);
    FDigitsPressedCount = 0;
    DeviceName = model.DeviceName;
    FPhoneHasSpeaker = model.HasSpeaker;
    FPhoneHasCallButton = model.HasCallButton;
}

// Asks with the request of the model's channel kind. The result is -1 for models without channels
// and after a failure. It also ends any wait for a channel message, since the answer just read
// replaces it.
qint16 TBaseTelephonyBySkypeMate::ReadCurrentChannel()
{
    qint16 result = -1;
    try {
        qint16 channel = -1;
        switch (SkypeMateModel(Version).Channel) {
        case sckB2K:
            if (CallDevice(kGetB2KChannel, reinterpret_cast<std::intptr_t>(&channel)))
                result = channel;
            LogUsb(QStringLiteral("B2K CURRENT CHANNEL IS ") + SkypeMateChannelName(result));
            break;
        case sckB3K:
            if (CallDevice(kGetB3KChannel, reinterpret_cast<std::intptr_t>(&channel)))
                result = channel;
            LogUsb(QStringLiteral("B3K(G) CURRENT CHANNEL IS ") + SkypeMateChannelName(result));
            break;
        case sckB1K:
            // This request returns the channel through the third parameter, unlike the two above,
            // which use the first.
            if (CallDevice(kGetB1KChannel, 0, 0, reinterpret_cast<std::intptr_t>(&channel)))
                result = channel;
            LogUsb(QStringLiteral("DEF CURRENT CHANNEL IS ") + SkypeMateChannelName(result));
            break;
        case sckNone: break;
        }
    } catch (...) {
        result = -1;
    }
    FWaitCallBackChannelChanged = false;
    return result;
}

// B2K and B3K take the channel as an argument, while B1K has one request per channel: 1 sends
// 4112, anything else 4113.
void TBaseTelephonyBySkypeMate::SendChannelSwitch(qint16 aValue)
{
    switch (SkypeMateModel(Version).Channel) {
    case sckB2K: CallDevice(8218, aValue); break;
    case sckB3K: CallDevice(8224, aValue); break;
    case sckB1K: CallDevice(aValue == 1 ? 4112 : 4113); break;
    case sckNone: break;
    }
}

void TBaseTelephonyBySkypeMate::SendDefaultChannel(qint16 aValue)
{
    switch (SkypeMateModel(Version).Channel) {
    case sckB2K: CallDevice(8220, aValue); break;
    case sckB3K: CallDevice(8225, aValue); break;
    // Here 0 is the value set apart, so both 1 and 2 send 4115.
    case sckB1K: CallDevice(aValue == 0 ? 4114 : 4115); break;
    case sckNone: break;
    }
}

// Only asks for the switch. FCurrentChannel keeps its old value until message 14 or 15 confirms
// the new one, or until ReadCurrentChannel is used because the wait flag is still set.
void TBaseTelephonyBySkypeMate::SetCurrentChannel(qint16 aValue)
{
    if (aValue == FCurrentChannel)
        return;
    LogUsb(QStringLiteral("Try Set CURRENT Channel to ") + SkypeMateChannelName(aValue));
    FWaitCallBackChannelChanged = true;
    SendChannelSwitch(aValue);
}

// Channel 2 is the special case. Leaving it, for example from 2 to 1, requests current channel 0
// and then sends default 1. Entering it from 0 stores 2, requests current channel 1 and then sends
// default 2. A change between 0 and 1 sends nothing; the stored value takes effect when
// HandsetLifted or a PSTN ring consults it.
void TBaseTelephonyBySkypeMate::SetDefaultChannel(qint16 aValue)
{
    if (!SkypeMateModel(Version).BFamily || aValue == FDefaultChannel)
        return;
    if (FDefaultChannel == 2) {
        SetCurrentChannel(0);
        SendDefaultChannel(aValue);
    }
    LogUsb(QStringLiteral("Try Set Default Channel to ") + SkypeMateChannelName(aValue));
    FDefaultChannel = aValue;
    if (aValue == 2) {
        SetCurrentChannel(1);
        SendDefaultChannel(2);
    }
}

// Gives -1 both for the B family, which isn't asked, and for a failed request, so 0 is a real
// melody number.
int TBaseTelephonyBySkypeMate::GetMelodyIDDev()
{
    if (SkypeMateModel(Version).BFamily)
        return -1;
    quint8 melody = 0;
    if (!CallDevice(kGetRingNo, 0, 0, reinterpret_cast<std::intptr_t>(&melody)))
        return -1;
    return melody;
}

void TBaseTelephonyBySkypeMate::SetMelodyID(int aID, bool aPlayNow) { CallDevice(kSetRing, aPlayNow ? 1 : 0, aID); }

void TBaseTelephonyBySkypeMate::YLPlayDialTone(bool aValue) { CallDevice(aValue ? kOpenSignal : kCloseSignal); }

void TBaseTelephonyBySkypeMate::OpenSpeaker()
{
    LogUsb(QStringLiteral("OpenSpeaker"));
    // The flag records what was asked for, not what the device answered, and the key and handset
    // handlers base their decisions on it.
    FSpeakerOpened = true;
    if (SkypeMateModel(Version).W1D)
        CallDevice(kW1DHandFree, static_cast<std::intptr_t>(0xFFFFFFFFu));
    else
        CallDevice(kOpenSpeaker);
}

void TBaseTelephonyBySkypeMate::CloseSpeaker()
{
    LogUsb(QStringLiteral("CloseSpeaker"));
    FSpeakerOpened = false;
    if (SkypeMateModel(Version).W1D)
        CallDevice(kW1DHandFree, 0);
    else
        CallDevice(kCloseSpeaker);
}

// A failure gives -1, which readFromIni later takes as no stored volume.
int TBaseTelephonyBySkypeMate::GetVolume()
{
    quint32 volume = 0;
    if (!CallDevice(kGetVolume, reinterpret_cast<std::intptr_t>(&volume))) {
        LogUsb(QStringLiteral("YL_IOCTL_GET_SPEAKVOLUME failed"));
        return -1;
    }
    return static_cast<int>(volume);
}

void TBaseTelephonyBySkypeMate::SetVolume(int aValue)
{
    LogUsb(QStringLiteral("SetVolume Out ") + QString::number(aValue));
    // The device gets 10 to 100 only: 0 becomes 10 and 150 becomes 100.
    const int value = std::clamp(aValue, 10, 100);
    if (!CallDevice(kSetVolume, value))
        LogUsb(QStringLiteral("YL_IOCTL_SET_SPEAKVOLUME failed"));
}

// Needs a phone whose data has been read, as the section name and the choice of settings depend on
// the model. Values out of range are ignored, not corrected.
void TBaseTelephonyBySkypeMate::readFromIni(TIniFile &aIniFile)
{
    const QString section = ModelName();
    // A negative channel means that none could be read, so there is no default to apply.
    if (FCurrentChannel >= 0) {
        const int channel = aIniFile.ReadInteger(section, QStringLiteral("defchannel"), 0);
        if (channel >= 0 && channel <= 2)
            SetDefaultChannel(static_cast<qint16>(channel));
    }
    if (!SkypeMateModel(Version).BFamily) {
        const int melody = aIniFile.ReadInteger(section, QStringLiteral("melodyid"), 0);
        if (melody >= 0 && melody <= 9)
            SetMelodyID(melody, false);
    }
    const int volume = aIniFile.ReadInteger(section, QStringLiteral("volumeout"), -1);
    if (volume >= 0)
        SetVolume(volume);
}

void TBaseTelephonyBySkypeMate::writeToIni(TIniFile &aIniFile)
{
    const QString section = ModelName();
    // 0 is also what readFromIni assumes for a missing key, so it is stored by deleting the key.
    // The same holds for the melody, where -1 ends up as a deleted key too.
    if (FDefaultChannel > 0)
        aIniFile.WriteInteger(section, QStringLiteral("defchannel"), FDefaultChannel);
    else
        aIniFile.DeleteKey(section, QStringLiteral("defchannel"));
    const int melody = GetMelodyIDDev();
    if (melody > 0)
        aIniFile.WriteInteger(section, QStringLiteral("melodyid"), melody);
    else
        aIniFile.DeleteKey(section, QStringLiteral("melodyid"));
    aIniFile.WriteInteger(section, QStringLiteral("volumeout"), GetVolume());
}

void TBaseTelephonyBySkypeMate::SetLCDText(const QString &aValue)
{
    if (aValue != FLCDText)
        FLCDText = aValue;
}

// Passes the text as UTF-16 with its length in code units. The copy is kept in a member, so the
// pointer given to the library stays valid after the call, until the next state text replaces it.
bool TBaseTelephonyBySkypeMate::SendStateText(std::uint32_t aCode, const QString &aText)
{
    if (!FConnected)
        return false;
    FWCLCDText = aText.toStdU16String();
    return CallDevice(aCode, reinterpret_cast<std::intptr_t>(FWCLCDText.c_str()), static_cast<std::intptr_t>(FWCLCDText.size()));
}

// Reports the new state, taken from FPhoneState, to the phone. The digit count starts again with
// each state, as it belongs to the number being dialled.
void TBaseTelephonyBySkypeMate::DoPhoneStateChanged(TTElephonyState)
{
    FDigitsPressedCount = 0;
    switch (FPhoneState) {
    case tsReady: CallDevice(kReady); break;
    case tsConnecting: SendStateText(kCallOut, QString()); break;
    case tsRingBack: SendStateText(kRingBack, QString()); break;
    case tsSessionStarted:
    case tsTalking: SendStateText(kTalking, QString()); break;
    case tsCallFailed: SendStateText(kCallFailed, QString()); break;
    // An incoming call is the one state that sends FLCDText, the same field that message 10 fills
    // with the typed digits.
    case tsCallIn: SendStateText(kCallIn, FLCDText); break;
    case tsCallEnd: SendStateText(kOutTalk, QStringLiteral("CALL END")); break;
    }
}

// kClose is sent before the base class does its part and only for an open device. The library
// stays loaded, so a new connection can skip the loading.
void TBaseTelephonyBySkypeMate::Disconnect()
{
    if (FConnected) {
        CallDevice(kClose);
        FTriedToOpenDevice = false;
    }
    TBaseTelephony::Disconnect();
}

// Delays a hang-up during a call, because putting the handset down briefly is also how a flash is
// made. A reject while talking starts a 990 ms wait. Accept within that time gives
// spkOffHookHangUp; when the timer runs out, TimerFired sends a second reject, which comes through
// the branch above and ends the call.
void TBaseTelephonyBySkypeMate::DoKeyPressed(TSysPhoneKeys aKey)
{
    if (FWaitOffHookHangUp) {
        StopTimer(kTimerHangUp);
        FWaitOffHookHangUp = false;
        if (aKey == spkAccept) {
            // Lifted again within the wait: a flash.
            TBaseTelephony::DoKeyPressed(spkOffHookHangUp);
            return;
        }
        // Any other key also ends the wait: the held-back reject goes out first, then the key
        // itself. Pressing 5 thus gives spkReject followed by spk5.
        TBaseTelephony::DoKeyPressed(spkReject);
        if (aKey == spkReject)
            return;
    }
    if (FPhoneState == tsTalking && aKey == spkReject) {
        FWaitOffHookHangUp = true;
        StartTimer(kTimerHangUp, 990);
        return;
    }
    TBaseTelephony::DoKeyPressed(aKey);
}

// ---------------------------------------------------------------- messages and timers

void TBaseTelephonyBySkypeMate::MessageFromDevice(std::int32_t aMsg, std::intptr_t aValue)
{
    // The digit buffer belongs to the library and may change once this returns: it is
    // copied now, at most kMaxKeyBuf characters.
    QString keyBuf;
    // For other messages, or a null pointer, keyBuf stays empty. The limit also ends the scan if
    // no closing zero turns up.
    if (aMsg == 10 && aValue) {
        const auto *text = reinterpret_cast<const char16_t *>(aValue);
        int length = 0;
        while (length < kMaxKeyBuf && text[length] != 0)
            ++length;
        keyBuf = QString::fromUtf16(text, length);
    }
    RunOnMainThread([this, aMsg, aValue, keyBuf] { handle_message_from_usb(aMsg, aValue, keyBuf); });
}

void TBaseTelephonyBySkypeMate::LogMessage(const QString &aText, std::int32_t aMsg, std::intptr_t aValue)
{
    LogUsb((FCurrentChannel == 0 ? QStringLiteral("PSTN ") : QString()) + aText + QStringLiteral(" (") + QString::number(aMsg) +
           QLatin1Char(',') + QString::number(aValue) + QLatin1Char(')'));
}

// Runs for each event after the move to the main thread. Events reaching it while the driver isn't
// connected are dropped. Exceptions are logged here, so one bad event doesn't stop later ones.
void TBaseTelephonyBySkypeMate::handle_message_from_usb(std::int32_t aMsg, std::intptr_t aValue, const QString &aKeyBuf)
{
    if (!FConnected)
        return;
    try {
        if (aMsg != 11 && aMsg != 19)
            LogMessage(MessageText(aMsg), aMsg, aValue);
        switch (aMsg) {
        case -1: ResetDevice(); break;
        case 2: DigitPressed(); break;
        case 10:
            if (aKeyBuf != FLCDText) {
                FLCDText = aKeyBuf;
                if (FOwner)
                    FOwner->DoLCDTextChanged(this);
            }
            LogMessage(QStringLiteral("YL_CALLBACK_GEN_KEYBUF_CHANGED_END"), aMsg, aValue);
            break;
        case 11: KeyDown(aValue); break;
        case 12: HandsetLifted(); break;
        case 13: HandsetDown(); break;
        case 14:
            // Messages 14 and 15 tell which channel the phone is now on, whether or not
            // SetCurrentChannel asked for it.
            FWaitCallBackChannelChanged = false;
            FCurrentChannel = 1;
            break;
        case 15:
            FWaitCallBackChannelChanged = false;
            FCurrentChannel = 0;
            break;
        case 16:
            // Message 16 keeps FPSTNRinging set for 6 seconds and message 17 for 5 more. The flag
            // thus outlasts the pauses between rings and drops only when no further ring comes in
            // time.
            StopTimer(kTimerPSTNRing);
            FPSTNRinging = true;
            StartTimer(kTimerPSTNRing, 6000);
            if (FWaitCallBackChannelChanged)
                FCurrentChannel = ReadCurrentChannel();
            // Goes over to the ringing PSTN line only if the phone is idle, the handset is down
            // and the default isn't channel 2. The channel is read again just before if a switch
            // is still unconfirmed.
            if (FCurrentChannel != 0 && FDefaultChannel != 2 && FPhoneState == tsReady && !FHangUp)
                SetCurrentChannel(0);
            break;
        case 17:
            StopTimer(kTimerPSTNRing);
            FPSTNRinging = true;
            StartTimer(kTimerPSTNRing, 5000);
            break;
        case 19: DockChanged(aValue); break;
        default: break;
        }
    } catch (...) {
        LogUsb(QStringLiteral("error handle_message_from_usb, wParam=") + QString::number(aMsg) + QStringLiteral(", lparam=") +
               QString::number(aValue) + QStringLiteral(", LCD=") + FLCDText + QStringLiteral(", text=") +
               ExceptionMessage(std::current_exception()));
    }
}

void TBaseTelephonyBySkypeMate::DigitPressed()
{
    if (FPhoneState == tsCallFailed || FPhoneState == tsCallEnd)
        SetPhoneState(tsReady);
    // Counted after the change to tsReady, because DoPhoneStateChanged sets the count to zero.
    ++FDigitsPressedCount;
    // Each digit restarts the timer, so the number counts as complete only after a full pause.
    // This applies off the PSTN channel, when idle or on hold, to phones without a call button.
    if ((FHolded || FPhoneState == tsReady) && FCurrentChannel != 0 && !FPhoneHasCallButton) {
        FWaitDigetsPress = true;
        StopTimer(kTimerDigits);
        StartTimer(kTimerDigits, static_cast<unsigned>(CallWaitDigetsTimeMs()));
    }
}

void TBaseTelephonyBySkypeMate::KeyDown(std::intptr_t aValue)
{
    // Only the low byte is the key code: 389 is 0x185, which leaves 133, KEY_5.
    const int code = static_cast<int>(aValue & 0xFF);
    const TKeyName *key = FindKey(code);
    LogUsb(QStringLiteral("YL_CALLBACK_GEN_KEYDOWN ") +
           (key ? QString::fromLatin1(key->Name) : QStringLiteral("UNKNOWNKEY=") + QString::number(code)));
    // On the PSTN channel keys are logged but not passed on.
    if (FCurrentChannel == 0 || !key)
        return;
    switch (code) {
    case 20:
    // Clear stops the dialling timer, so a number being corrected isn't called by itself.
    case 143: StopTimer(kTimerDigits); return;
    case 114:
        if (FPhoneState == tsTalking)
            TBaseTelephony::DoKeyPressed(spkOffHookHangUp);
        return;
    case 115: SpeakerKey(); return;
    default: break;
    }
    if (key->Key != spkUnknown)
        DoKeyPressed(key->Key);
}

// With the handset down the speaker key works like the handset: opening accepts and closing
// rejects. With the handset lifted it only switches the speaker. FHangUp is true while the handset
// is lifted, whatever its name suggests.
void TBaseTelephonyBySkypeMate::SpeakerKey()
{
    if (FPhoneState == tsReady) {
        if (FSpeakerOpened) {
            CloseSpeaker();
            if (!FHangUp) {
                DoKeyPressed(spkReject);
                FDigitsPressedCount = 0;
                FLCDText.clear();
            }
        } else {
            OpenSpeaker();
            // A dial tone makes sense only before the first digit.
            if (FDigitsPressedCount == 0)
                YLPlayDialTone(true);
        }
    } else if (FHangUp) {
        if (FSpeakerOpened)
            CloseSpeaker();
        else
            OpenSpeaker();
    } else if (FSpeakerOpened) {
        CloseSpeaker();
        DoKeyPressed(spkReject);
    } else {
        OpenSpeaker();
        DoKeyPressed(spkAccept);
    }
}

// Settles the channel first, as all that follows depends on it, then treats lifting as accept or
// starts the dial tone.
void TBaseTelephonyBySkypeMate::HandsetLifted()
{
    SetHangUp(true);
    if (FWaitCallBackChannelChanged)
        FCurrentChannel = ReadCurrentChannel();
    if (FPhoneState == tsCallFailed || FPhoneState == tsCallEnd)
        FPhoneState = tsReady;
    // Lifting during a PSTN ring answers that line, so the channel is left alone. Otherwise a
    // phone on PSTN whose default is USB is moved over.
    if (FPSTNRinging) {
        StopTimer(kTimerPSTNRing);
        FPSTNRinging = false;
    } else if (FCurrentChannel == 0 && FDefaultChannel == 1) {
        SetCurrentChannel(1);
        // Set at once, without waiting for message 14, so that the checks below already see USB.
        // It must follow SetCurrentChannel, which would send nothing if the value were equal.
        FCurrentChannel = 1;
    }
    LogUsb(QStringLiteral("OFFHOOK channel ") + SkypeMateChannelName(FCurrentChannel));
    if (FCurrentChannel == 0)
        return;
    if (FPhoneState == tsCallIn)
        DoKeyPressed(spkAccept);
    else if (FPhoneState == tsTalking && !FSpeakerOpened)
        DoKeyPressed(spkAccept);
    if (FPhoneState == tsReady && FDigitsPressedCount == 0)
        YLPlayDialTone(true);
    if (FSpeakerOpened)
        CloseSpeaker();
}

// With the speaker on, the call goes on after the handset is put down, so no reject is sent.
// During a call the reject only starts the wait in DoKeyPressed, so the state is still tsTalking
// and the idle timer isn't started.
void TBaseTelephonyBySkypeMate::HandsetDown()
{
    SetHangUp(false);
    FDigitsPressedCount = 0;
    LogUsb(QStringLiteral("HANGUP channel ") + SkypeMateChannelName(FCurrentChannel));
    if (FCurrentChannel != 0 && !FSpeakerOpened) {
        DoKeyPressed(spkReject);
        StopTimer(kTimerDigits);
        YLPlayDialTone(false);
        if (FPhoneState == tsReady)
            StartTimer(kTimerIdleDown, 4000);
    } else {
        StartTimer(kTimerPSTNDown, 4500);
    }
}

// A value of 0 means taken out of the dock. Putting it back hangs up unless the speaker is on.
void TBaseTelephonyBySkypeMate::DockChanged(std::intptr_t aValue)
{
    const bool lifted = aValue == 0;
    LogUsb(QStringLiteral("YL_CALLBACK_GEN_W1D_DOCK ") + (lifted ? QStringLiteral("True") : QStringLiteral("False")));
    SetHangUp(lifted);
    if (lifted && FSpeakerOpened)
        CloseSpeaker();
    else if (!lifted && !FSpeakerOpened)
        DoKeyPressed(spkReject);
}

void TBaseTelephonyBySkypeMate::StartTimer(unsigned aTimer, unsigned aMs)
{
    if (FWindowHandle)
        SetTimer(FWindowHandle, aTimer, aMs);
}

void TBaseTelephonyBySkypeMate::StopTimer(unsigned aTimer)
{
    if (FWindowHandle)
        KillTimer(FWindowHandle, aTimer);
}

bool TBaseTelephonyBySkypeMate::TimerRunning(unsigned aTimer) const
{
    return FWindowHandle && GetTimerInterval(FWindowHandle, aTimer) != 0;
}

// Exceptions are caught here so that they don't reach the message loop.
void TBaseTelephonyBySkypeMate::WndProc(TMessage &aMsg)
{
    if (aMsg.Msg != WM_TIMER)
        return;
    try {
        TimerFired(static_cast<unsigned>(aMsg.WParam));
    } catch (...) {
        LogUsbException(QStringLiteral("timer"), std::current_exception());
    }
}

void TBaseTelephonyBySkypeMate::TimerFired(unsigned aTimer)
{
    // Stopped before the handler runs, which makes each timer fire once. Stopping it afterwards
    // would also kill a timer that the handler has just started again.
    StopTimer(aTimer);
    switch (aTimer) {
    case kTimerDigits:
        // Much can change during the pause, so the conditions are checked anew. Besides, the
        // handset must be lifted or the speaker on.
        if (FWaitDigetsPress && (FPhoneState == tsReady || FHolded) && FCurrentChannel != 0 && (FSpeakerOpened || FHangUp)) {
            FWaitDigetsPress = false;
            LogUsb(QStringLiteral("Автоматически нажимаем на клавишу"));
            DoKeyPressed(spkAccept);
        }
        break;
    case kTimerPSTNRing:
        FPSTNRinging = false;
        if (FOwner)
            FOwner->FirePhoneStateChanged();
        break;
    case kTimerPSTNDown:
        // The owner is told only if the phone is still on PSTN, put down and not ringing.
        if (!FHangUp && FCurrentChannel == 0 && !FPSTNRinging && FOwner)
            FOwner->FirePhoneStateChanged();
        break;
    case kTimerHangUp: DoKeyPressed(spkReject); break;
    case kTimerIdleDown:
        if (FCurrentChannel == 1 && FPhoneState == tsReady && !FHangUp) {
            // The state is already tsReady. The detour through tsCallFailed lets SetPhoneState see
            // a real change back to ready.
            FPhoneState = tsCallFailed;
            SetPhoneState(tsReady);
        }
        break;
    default: break;
    }
}

// ---------------------------------------------------------------- the settings window's view

TBaseTelephonyBySkypeMate *TSkypeMateUSBHandset::Driver() const
{
    auto *driver = dynamic_cast<TBaseTelephonyBySkypeMate *>(FEvents.ActivePhone());
    return driver && driver->Connected() ? driver : nullptr;
}

QString TSkypeMateUSBHandset::DeviceName() const
{
    TBaseTelephonyBySkypeMate *driver = Driver();
    return driver ? driver->DeviceName : QString();
}

int TSkypeMateUSBHandset::DefaultChannel() const
{
    TBaseTelephonyBySkypeMate *driver = Driver();
    return driver ? driver->DefaultChannel() : -1;
}

void TSkypeMateUSBHandset::SetDefaultChannel(int aChannel)
{
    // The range is checked before the value is narrowed to 16 bits.
    if (TBaseTelephonyBySkypeMate *driver = Driver(); driver && aChannel >= 0 && aChannel <= 2)
        driver->SetDefaultChannel(static_cast<qint16>(aChannel));
}

int TSkypeMateUSBHandset::GetMelodyIDDev() const
{
    TBaseTelephonyBySkypeMate *driver = Driver();
    return driver ? driver->GetMelodyIDDev() : -1;
}

void TSkypeMateUSBHandset::SetMelodyID(int aID, bool aPlayNow)
{
    if (TBaseTelephonyBySkypeMate *driver = Driver())
        driver->SetMelodyID(aID, aPlayNow);
}

void TSkypeMateUSBHandset::WriteToIni(const QString &aIniFile)
{
    TBaseTelephonyBySkypeMate *driver = Driver();
    if (!driver)
        return;
    TIniFile ini(aIniFile);
    driver->writeToIni(ini);
}
