using System.Reflection;
using System.Runtime.CompilerServices;

[assembly: AssemblyTitle("Cfit")]
[assembly: AssemblyDescription("Geometric fitting of 2-D points: the .NET binding of the cfit library")]
[assembly: AssemblyVersion("0.1.0.0")]
// The tests compare the native records with the headers' layout.
[assembly: InternalsVisibleTo("Cfit.Tests")]
