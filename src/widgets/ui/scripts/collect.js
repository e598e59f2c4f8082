// A statement that has the engine run a full collection of the heap it runs
// in, soon: the engine answers memory held outside its heap beyond a limit
// with one. The buffer's pages are never touched, so it costs address space
// only, and only for the moment it exists. Offers no function to any script.
//
// Called with the widget scripts' configuration.
(function (config) {
try { new ArrayBuffer(config.collectionBufferBytes); } catch (e) {}
})
