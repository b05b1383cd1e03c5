#pragma once

// The three recording flags the Options dialog shows and changes. Whoever owns them (the main
// window) lends them to the dialog through this interface, so that the dialog needs nothing above it.
class RecordingFlags
{
public:
    virtual ~RecordingFlags() = default;

    virtual bool RecordFileName() const = 0;
    virtual void setRecordFileName(bool New_RecordFileName) = 0;
    virtual bool CloseAfterRecording() const = 0;
    virtual void setCloseAfterRecording(bool New_CloseAfterRecording) = 0;
    virtual bool RotateVoices() const = 0;
    virtual void setRotateVoices(bool New_RotateVoices) = 0;
};
