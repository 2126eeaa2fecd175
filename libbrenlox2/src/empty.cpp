// Library sources live beside this file.
