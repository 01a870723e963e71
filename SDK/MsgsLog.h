#pragma once
// The key of the messages log (msgs.log): the message manager and the conversation views
// write their read tracking and message lines there.
class TMsgsLogObject {};
